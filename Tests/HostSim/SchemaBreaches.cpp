/*
 * Walks a schema and a fitting request together and collects copies of the request, each changed
 * at a single place. Walker first follows references and settles on a oneOf branch, then records
 * breaches of the value itself and descends into what it holds. Rebuild callbacks carry a changed
 * inner value back out to the root, so an entry holds a complete request and not a fragment.
 * BreachesOf answers a null schema itself and otherwise starts the walk at "$". Trouble with a
 * reference or a branch is reported as a failure of the running test.
 */
#include "SchemaBreaches.h"

#include <gtest/gtest.h>

#include <functional>

namespace HostSimTest {
namespace {

using Korvane::JsonValue;

// The whole request with the walked value replaced.
using Rebuild = std::function<JsonValue(JsonValue replacement)>;

// A value of another type than the schema's; 1.5 is a number but no integer.
JsonValue WrongTypeFor(std::string_view type) {
  if (type == "string") return JsonValue::MakeInt(7);
  // This text reads as a number, so a checker that converts strings before comparing types is
  // caught too.
  if (type == "number") return JsonValue::MakeString("7");
  if (type == "integer") return JsonValue::MakeNumber(1.5);
  if (type == "boolean") return JsonValue::MakeString("true");
  if (type == "array") return JsonValue::MakeObject();
  if (type == "object") return JsonValue::MakeArray();
  return JsonValue();
}

// Keeps references to the definitions and the output list, so both must outlive it.
class Walker {
 public:
  Walker(const JsonValue& definitions, std::vector<SchemaBreach>& out) : definitions_(definitions), out_(out) {}

  void Walk(const JsonValue& schema, const JsonValue& value, const std::string& path, const Rebuild& rebuild) {
    const JsonValue& node = Resolve(schema);
    const JsonValue* rules = node.Find("oneOf") != nullptr ? BranchFor(node, value, path) : &node;
    if (rules == nullptr) return;

    // A type beside the oneOf wins over the one in the chosen branch; without a oneOf both lookups
    // read the same node.
    const JsonValue* type = node.Find("type") != nullptr ? node.Find("type") : rules->Find("type");
    // The parameters themselves are always an object: the host refuses anything else before Tapir sees it.
    if (type != nullptr && type->IsString() && path != "$") {
      JsonValue wrong = WrongTypeFor(type->Text());
      Add("wrong type: " + wrong.ToString() + " for " + std::string(type->Text()), path, rebuild(std::move(wrong)));
    }
    // Only an enum whose first option is a string gets this breach; one such as [true] adds
    // nothing here.
    if (const JsonValue* options = rules->Find("enum"); options != nullptr && options->ItemOrNull(0).IsString()) {
      Add("a value outside the enum", path, rebuild(JsonValue::MakeString("NoSuchValue")));
    }

    if (value.IsObject()) {
      for (const JsonValue& required : rules->MemberOrNull("required").Items()) {
        // An optional-looking gap is possible without a oneOf: a required member the request lacks
        // cannot be removed, so it gives no breach.
        if (value.Find(required.Text()) == nullptr) continue;
        JsonValue without = value;
        without.Erase(required.Text());
        Add("without " + std::string(required.Text()), path, rebuild(std::move(without)));
      }
      if (const JsonValue* additional = rules->Find("additionalProperties"); additional && additional->IsBool() &&
                                                                               !additional->AsBool()) {
        JsonValue extended = value;
        extended.Set("unexpectedMember", JsonValue::MakeInt(1));
        Add("with an unexpected member", path, rebuild(std::move(extended)));
      }
      const JsonValue& properties = rules->MemberOrNull("properties");
      for (const Korvane::JsonMember& member : value.Members()) {
        const JsonValue* property = properties.Find(member.Key());
        if (property == nullptr) continue;
        const std::string key(member.Key());
        // Each level wraps the one above: for $.a.b the new b goes into a copy of a, and that a
        // into a copy of the root. The captures are references to this call's locals, so rebuild
        // has to run before Walk returns and must not be stored.
        Walk(*property, member.Value(), path + "." + key, [&](JsonValue replacement) {
          JsonValue changed = value;
          changed.Set(key, std::move(replacement));
          return rebuild(std::move(changed));
        });
      }
    }
    if (value.IsArray() && !value.Items().empty()) {
      if (const JsonValue* items = rules->Find("items")) {
        Walk(*items, value.Items()[0], path + "[0]", [&](JsonValue replacement) {
          JsonValue changed = value;
          changed.MutableItem(0) = std::move(replacement);
          return rebuild(std::move(changed));
        });
      }
    }
  }

 private:
  const JsonValue& Resolve(const JsonValue& schema) const {
    const JsonValue* at = &schema;
    // The limit ends a circular chain, which would otherwise loop forever.
    for (int hops = 0; hops < 16; ++hops) {
      const JsonValue* ref = at->Find("$ref");
      if (ref == nullptr) return *at;
      // Dropping two characters turns "#/Id" into "Id", the key in the definitions.
      at = &definitions_.MemberOrNull(ref->Text().substr(2));
    }
    ADD_FAILURE() << "a reference chain of more than 16 hops";
    return *at;
  }

  // The branch whose members hold every member of the value and whose required members the value has.
  const JsonValue* BranchFor(const JsonValue& schema, const JsonValue& value, const std::string& path) const {
    std::vector<const JsonValue*> fits;
    for (const JsonValue& option : schema.MemberOrNull("oneOf").Items()) {
      const JsonValue& branch = Resolve(option);
      const JsonValue& properties = branch.MemberOrNull("properties");
      // A value that is not an object fits no branch, so a oneOf over plain values ends in the
      // failure below.
      bool fit = value.IsObject();
      for (const Korvane::JsonMember& member : value.Members()) fit = fit && properties.Find(member.Key()) != nullptr;
      for (const JsonValue& required : branch.MemberOrNull("required").Items()) {
        fit = fit && value.Find(required.Text()) != nullptr;
      }
      if (fit) fits.push_back(&branch);
    }
    // With no fit or several there is no single set of rules to break; the null makes Walk leave
    // this subtree out.
    if (fits.size() == 1) return fits.front();
    ADD_FAILURE() << path << " " << value.ToString() << " fits " << fits.size() << " branches of its oneOf by its members";
    return nullptr;
  }

  void Add(std::string what, const std::string& path, JsonValue request) {
    out_.push_back({std::move(what), path, std::move(request)});
  }

  const JsonValue& definitions_;
  std::vector<SchemaBreach>& out_;
};

}  // namespace

std::vector<SchemaBreach> BreachesOf(const JsonValue& schema, const JsonValue& definitions, const JsonValue& request) {
  std::vector<SchemaBreach> breaches;
  if (schema.IsNull()) {
    JsonValue extended = request;
    extended.Set("unexpectedMember", JsonValue::MakeInt(1));
    breaches.push_back({"a member for a command without parameters", "$", std::move(extended)});
    return breaches;
  }
  Walker(definitions, breaches).Walk(schema, request, "$", [](JsonValue whole) { return whole; });
  return breaches;
}

}  // namespace HostSimTest

/*
 * Turns a model into the bytes of a project file and back, and moves such bytes to and from disk.
 * A file is a magic text, a format line, a checksum line and a JSON body, and the reader checks
 * them in that order before it builds anything. The writer and ModelReader share their key names
 * only by spelling, and the reader requires each member that the writer emits. The disk functions
 * know nothing of the format, so callers join the two halves themselves.
 */
#include "HostSim/Project/ProjectFile.h"

#include "Foundation/GuidText.h"
#include "Foundation/JsonWrite.h"
#include "Foundation/ParseJson.h"
#include "Foundation/Sha256.h"
#include "HostSim/Project/SimJson.h"
#include "Platform/Host/ProjectCalls.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>

namespace HostSim {
namespace {

using Korvane::JsonType;

constexpr std::string_view kFormatPrefix = "format ";
constexpr std::string_view kChecksumPrefix = "sha256 ";
// Nesting limit handed to the parser; element details nest inside the root object, the elements
// array and the element, so they have fewer levels to themselves.
constexpr int kBodyNesting = 64;

JsonValue Int(std::int64_t v) { return JsonValue::MakeInt(v); }
JsonValue Text(const std::string& v) { return JsonValue::MakeString(v); }
JsonValue Bool(bool v) { return JsonValue::MakeBool(v); }
JsonValue Guid(const API_Guid& g) { return JsonValue::MakeString(Korvane::GuidToText(g)); }

JsonValue TextMap(const std::map<std::string, std::string>& map) {
  JsonValue object = JsonValue::MakeObject();
  for (const auto& [key, value] : map) object.Set(key, Text(value));
  return object;
}

// Writes an object member by member: the bytes of the object built as a tree, without
// copying large values (an element's details) into one first.
class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out) : out_(out) {}
  // The member's key; its value is written next.
  std::string& Key(std::string_view key) {
    // The first key opens the object and later ones add a comma: after a and b the text reads
    // {"a":1,"b":2 until Close adds the brace. The caller must write exactly one value after each
    // Key.
    out_.push_back(open_ ? ',' : '{');
    open_ = true;
    Korvane::WriteJsonString(key, out_);
    out_.push_back(':');
    return out_;
  }
  ObjectWriter& Member(std::string_view key, const JsonValue& value) {
    // Key runs first, as its result is the argument, so the value lands right behind the colon.
    value.WriteTo(Key(key));
    return *this;
  }
  // With no member written, the opening brace is still missing, so both are added here.
  void Close() { out_ += open_ ? "}" : "{}"; }

 private:
  std::string& out_;
  bool open_ = false;
};

void WriteElement(const SimElement& e, std::string& out) {
  ObjectWriter o(out);
  // JSON integers are signed here, so the stamp is cast; the reader refuses a negative one. A
  // member added to or renamed in this function needs the same change in ModelReader::Read, which
  // looks members up by key and refuses an element that lacks one.
  o.Member("guid", Guid(e.guid)).Member("type", Int(e.type)).Member("stamp", Int(static_cast<std::int64_t>(e.stamp)));
  o.Member("floor", Int(e.floor)).Member("layer", Int(e.layer)).Member("drawIndex", Int(e.drawIndex));
  o.Member("owner", Guid(e.owner)).Member("selected", Bool(e.selected)).Member("idText", Text(e.idText));
  o.Member("details", e.details);
  o.Member("properties", TextMap(e.properties)).Member("classifications", TextMap(e.classifications));
  o.Member("gdlParameters", e.gdlParameters);
  o.Close();
}

std::string WriteModel(const SimModel& model) {
  std::string out;
  ObjectWriter root(out);
  root.Member("lastStamp", Int(static_cast<std::int64_t>(model.lastStamp)));
  root.Member("activeStory", Int(model.activeStory));
  // The small sections are built as trees and then written. Only the elements, which can be many
  // and large, go straight into the output.
  JsonValue stories = JsonValue::MakeArray();
  for (const SimStory& s : model.stories) {
    JsonValue o = JsonValue::MakeObject();
    o.Set("index", Int(s.index)).Set("floorId", Int(s.floorId)).Set("level", JsonValue::MakeNumber(s.level));
    o.Set("height", JsonValue::MakeNumber(s.height)).Set("name", Text(s.name));
    stories.Push(std::move(o));
  }
  root.Member("stories", stories);
  JsonValue attributes = JsonValue::MakeArray();
  for (const SimAttribute& a : model.attributes) {
    JsonValue o = JsonValue::MakeObject();
    o.Set("type", Text(a.type)).Set("index", Int(a.index)).Set("guid", Guid(a.guid)).Set("name", Text(a.name));
    o.Set("hidden", Bool(a.hidden)).Set("locked", Bool(a.locked)).Set("wireframe", Bool(a.wireframe));
    o.Set("intersectionGroupNr", Int(a.intersectionGroupNr));
    o.Set("red", JsonValue::MakeNumber(a.red)).Set("green", JsonValue::MakeNumber(a.green));
    o.Set("blue", JsonValue::MakeNumber(a.blue)).Set("transparency", Int(a.transparency));
    attributes.Push(std::move(o));
  }
  root.Member("attributes", attributes);
  JsonValue properties = JsonValue::MakeArray();
  for (const SimPropertyDefinition& p : model.propertyDefinitions) {
    JsonValue o = JsonValue::MakeObject();
    o.Set("guid", Guid(p.guid)).Set("name", Text(p.name)).Set("defaultValue", Text(p.defaultValue));
    properties.Push(std::move(o));
  }
  root.Member("propertyDefinitions", properties);
  JsonValue systems = JsonValue::MakeArray();
  for (const SimClassificationSystem& s : model.classificationSystems) {
    JsonValue o = JsonValue::MakeObject();
    o.Set("guid", Guid(s.guid)).Set("name", Text(s.name));
    JsonValue items = JsonValue::MakeArray();
    for (const SimClassificationItem& i : s.items) {
      JsonValue item = JsonValue::MakeObject();
      item.Set("guid", Guid(i.guid)).Set("id", Text(i.id)).Set("name", Text(i.name));
      items.Push(std::move(item));
    }
    o.Set("items", std::move(items));
    systems.Push(std::move(o));
  }
  root.Member("classificationSystems", systems);
  JsonValue groups = JsonValue::MakeArray();
  for (const SimGroup& g : model.groups) {
    JsonValue o = JsonValue::MakeObject();
    o.Set("guid", Guid(g.guid));
    JsonValue members = JsonValue::MakeArray();
    for (const API_Guid& m : g.members) members.Push(Guid(m));
    o.Set("members", std::move(members));
    groups.Push(std::move(o));
  }
  root.Member("groups", groups);
  // From here the array is written by hand: Key has put out the name and colon, and each element's
  // writer appends to the same string as the root's. The brackets and commas are therefore this
  // loop's job, and an empty model gives [].
  std::string& elements = root.Key("elements");
  elements.push_back('[');
  for (std::size_t i = 0; i < model.elements.size(); ++i) {
    if (i != 0) elements.push_back(',');
    WriteElement(model.elements[i], elements);
  }
  elements.push_back(']');
  root.Close();
  return out;
}

// Reads the body back; the first missing or mistyped field refuses the whole file.
class ModelReader {
 public:
  std::string error;

  // Takes the elements' details and parameters out of the root rather than copying them.
  bool Read(JsonValue& root, SimModel& model) {
    // Scratch for each integer field, narrowed into its member afterwards. The model is filled as
    // reading goes on, so after a false result it is only partly filled and must be dropped.
    std::int64_t n = 0;
    // Read before the elements, because their stamps are checked against it.
    if (!Integer(root, "lastStamp", n) || n < 0) return Fail("lastStamp");
    model.lastStamp = static_cast<std::uint64_t>(n);
    if (!Integer(root, "activeStory", n)) return Fail("activeStory");
    model.activeStory = static_cast<std::int16_t>(n);
    for (const JsonValue& s : Array(root, "stories")) {
      SimStory story;
      if (!Integer(s, "index", n)) return Fail("stories.index");
      story.index = static_cast<std::int16_t>(n);
      if (!Integer(s, "floorId", n)) return Fail("stories.floorId");
      story.floorId = static_cast<std::int32_t>(n);
      if (!Number(s, "level", story.level) || !Number(s, "height", story.height) || !String(s, "name", story.name)) {
        return Fail("stories");
      }
      model.stories.push_back(std::move(story));
    }
    for (const JsonValue& a : Array(root, "attributes")) {
      SimAttribute attribute;
      bool ok = String(a, "type", attribute.type) && Integer(a, "index", n);
      // The chain stops at the first bad field, and n may then hold an older value. That does no
      // harm, since the attribute is dropped below when ok is false. The chain is split only
      // because n must be saved before the next integer overwrites it.
      attribute.index = static_cast<std::int32_t>(n);
      ok = ok && Guid(a, "guid", attribute.guid) && String(a, "name", attribute.name) &&
           Boolean(a, "hidden", attribute.hidden) && Boolean(a, "locked", attribute.locked) &&
           Boolean(a, "wireframe", attribute.wireframe) && Integer(a, "intersectionGroupNr", n);
      attribute.intersectionGroupNr = static_cast<std::int32_t>(n);
      ok = ok && Number(a, "red", attribute.red) && Number(a, "green", attribute.green) &&
           Number(a, "blue", attribute.blue) && Integer(a, "transparency", n);
      attribute.transparency = static_cast<std::int16_t>(n);
      if (!ok) return Fail("attributes");
      model.attributes.push_back(std::move(attribute));
    }
    for (const JsonValue& p : Array(root, "propertyDefinitions")) {
      SimPropertyDefinition definition;
      if (!Guid(p, "guid", definition.guid) || !String(p, "name", definition.name) ||
          !String(p, "defaultValue", definition.defaultValue)) {
        return Fail("propertyDefinitions");
      }
      model.propertyDefinitions.push_back(std::move(definition));
    }
    for (const JsonValue& s : Array(root, "classificationSystems")) {
      SimClassificationSystem system;
      if (!Guid(s, "guid", system.guid) || !String(s, "name", system.name)) return Fail("classificationSystems");
      // A missing items array reads as empty here and is refused at the end of Read, like the
      // top-level arrays.
      for (const JsonValue& i : Array(s, "items")) {
        SimClassificationItem item;
        if (!Guid(i, "guid", item.guid) || !String(i, "id", item.id) || !String(i, "name", item.name)) {
          return Fail("classificationSystems.items");
        }
        system.items.push_back(std::move(item));
      }
      model.classificationSystems.push_back(std::move(system));
    }
    for (const JsonValue& g : Array(root, "groups")) {
      SimGroup group;
      if (!Guid(g, "guid", group.guid)) return Fail("groups.guid");
      for (const JsonValue& m : Array(g, "members")) {
        API_Guid member;
        // Members are checked as GUID text only; whether such an element exists is not looked up.
        if (!m.IsString() || !Korvane::ParseGuidText(m.Text(), member)) return Fail("groups.members");
        group.members.push_back(member);
      }
      model.groups.push_back(std::move(group));
    }
    for (JsonValue& e : Elements(root)) {
      SimElement element;
      // The null GUID cannot be a key of the element index, so no element may carry it.
      if (!Guid(e, "guid", element.guid) || element.guid.IsNull()) return Fail("elements.guid");
      if (!Integer(e, "type", n)) return Fail("elements.type");
      element.type = static_cast<API_ElemTypeID>(n);
      // No element may be newer than the model's last stamp: with lastStamp 40, a stamp of 41 is
      // refused.
      if (!Integer(e, "stamp", n) || n < 0 || static_cast<std::uint64_t>(n) > model.lastStamp) {
        return Fail("elements.stamp");
      }
      element.stamp = static_cast<std::uint64_t>(n);
      if (!Integer(e, "floor", n)) return Fail("elements.floor");
      element.floor = static_cast<std::int16_t>(n);
      if (!Integer(e, "layer", n)) return Fail("elements.layer");
      element.layer = static_cast<std::int32_t>(n);
      if (!Integer(e, "drawIndex", n)) return Fail("elements.drawIndex");
      element.drawIndex = static_cast<std::int32_t>(n);
      if (!Guid(e, "owner", element.owner) || !Boolean(e, "selected", element.selected) ||
          !String(e, "idText", element.idText)) {
        return Fail("elements");
      }
      JsonValue* details = e.FindMutable("details");
      JsonValue* gdl = e.FindMutable("gdlParameters");
      // Details must be an object, while gdlParameters need only be present and may be of any JSON
      // type.
      if (details == nullptr || !details->IsObject() || gdl == nullptr) return Fail("elements.details");
      // Moving leaves the parsed tree without these values, so nothing may read them from the root
      // afterwards. It spares a second copy of the largest part of the file.
      element.details = std::move(*details);
      element.gdlParameters = std::move(*gdl);
      if (!TextMap(e, "properties", element.properties) || !TextMap(e, "classifications", element.classifications)) {
        return Fail("elements.properties");
      }
      // Must come before Append, which would otherwise add a second element under the same GUID.
      if (model.elements.Find(element.guid) != nullptr) return Fail("elements.guid (twice)");
      model.elements.Append(std::move(element));
    }
    // The array helpers cannot stop Read themselves, so a missing array is only noted and turned
    // into a failure here. A field that fails on the way is reported instead of it.
    return missing_.empty() || Fail(missing_);
  }

 private:
  std::string missing_;

  bool Fail(const std::string& field) {
    // The first failure keeps its text; a later one cannot replace it.
    if (error.empty()) error = "the field " + field + " is missing or malformed";
    return false;
  }

  std::span<const JsonValue> Array(const JsonValue& object, std::string_view key) {
    const JsonValue* value = object.Find(key);
    // A missing or mistyped array gives an empty span, so the caller's loop simply does not run
    // and needs no check of its own.
    return IsArrayOrNoted(value, key) ? value->Items() : std::span<const JsonValue>();
  }
  std::span<JsonValue> Elements(JsonValue& root) {
    JsonValue* value = root.FindMutable("elements");
    // The same check as in Array, but the items can be changed, which Read needs in order to move
    // values out of them.
    return IsArrayOrNoted(value, "elements") ? value->MutableItems() : std::span<JsonValue>();
  }
  bool IsArrayOrNoted(const JsonValue* value, std::string_view key) {
    if (value != nullptr && value->IsArray()) return true;
    // Keeps the bare key of the first bad array, so a nested one is reported as items or members
    // without its parent.
    if (missing_.empty()) missing_ = std::string(key);
    return false;
  }
  static bool Integer(const JsonValue& o, std::string_view key, std::int64_t& out) {
    const JsonValue* v = o.Find(key);
    return v != nullptr && v->GetInt64(out);
  }
  static bool Number(const JsonValue& o, std::string_view key, double& out) {
    const JsonValue* v = o.Find(key);
    // The type is checked before the value is taken, so out keeps its old value on failure.
    if (v == nullptr || !v->IsNumber()) return false;
    out = v->AsNumber();
    return true;
  }
  static bool String(const JsonValue& o, std::string_view key, std::string& out) {
    const JsonValue* v = o.Find(key);
    if (v == nullptr || !v->IsString()) return false;
    out = v->Text();
    return true;
  }
  static bool Boolean(const JsonValue& o, std::string_view key, bool& out) {
    const JsonValue* v = o.Find(key);
    if (v == nullptr || !v->IsBool()) return false;
    out = v->AsBool();
    return true;
  }
  static bool Guid(const JsonValue& o, std::string_view key, API_Guid& out) {
    const JsonValue* v = o.Find(key);
    // The text must also parse as a GUID; a string of another shape counts as malformed.
    return v != nullptr && v->IsString() && Korvane::ParseGuidText(v->Text(), out);
  }
  static bool TextMap(const JsonValue& o, std::string_view key, std::map<std::string, std::string>& out) {
    const JsonValue* v = o.Find(key);
    if (v == nullptr || !v->IsObject()) return false;
    for (const Korvane::JsonMember& m : v->Members()) {
      // One value that is not a string refuses the whole map, though entries read before it are
      // already in out; the caller then drops the element.
      if (!m.Value().IsString()) return false;
      out[std::string(m.Key())] = m.Value().Text();
    }
    return true;
  }
};

// Reads one "\n"-ended line at pos; false when there is none.
bool NextLine(std::string_view bytes, std::size_t& pos, std::string_view& line) {
  const std::size_t end = bytes.find('\n', pos);
  // A last line without its line end does not count as a line, and neither pos nor line is
  // changed.
  if (end == std::string_view::npos) return false;
  line = bytes.substr(pos, end - pos);
  pos = end + 1;
  return true;
}

ProjectFileRead Refuse(std::string why) {
  // Starts from a fresh result, so a refusal never carries part of a model with it.
  ProjectFileRead read;
  read.code = HostProjectErr::BadFile;
  read.error = std::move(why);
  return read;
}

}  // namespace

std::string WriteProjectFile(const SimModel& model) {
  // The body is written first because its checksum stands ahead of it in the file.
  const std::string body = WriteModel(model);
  std::string file(kProjectFileMagic);
  file += std::string(kFormatPrefix) + std::to_string(kProjectFileFormat) + "\n";
  // The checksum covers the body alone, byte for byte, and not the magic or the format line.
  file += std::string(kChecksumPrefix) + Korvane::Sha256Hex(body) + "\n";
  file += body;
  return file;
}

ProjectFileRead ReadProjectFile(std::string_view bytes) {
  // substr shortens itself to what is there, so empty or very short input fails the comparison
  // instead of reading past the end.
  if (bytes.substr(0, kProjectFileMagic.size()) != kProjectFileMagic) return Refuse("not a project file");
  std::size_t pos = kProjectFileMagic.size();
  std::string_view line;
  if (!NextLine(bytes, pos, line) || line.substr(0, kFormatPrefix.size()) != kFormatPrefix) {
    return Refuse("no format line");
  }
  const std::string_view format = line.substr(kFormatPrefix.size());
  // Compared as text, so a leading zero or a trailing carriage return is refused too. It comes
  // before the checksum, so a file of another format is reported as unknown rather than damaged.
  if (format != std::to_string(kProjectFileFormat)) {
    return Refuse("format " + std::string(format) + " is not known to this host");
  }
  if (!NextLine(bytes, pos, line) || line.substr(0, kChecksumPrefix.size()) != kChecksumPrefix) {
    return Refuse("no checksum line");
  }
  // Everything after the checksum line is body, so even one line end added at the end of the file
  // changes the checksum.
  const std::string_view body = bytes.substr(pos);
  // Checked before parsing, so a changed or cut-off body is reported as damaged and not as bad
  // JSON.
  if (Korvane::Sha256Hex(body) != line.substr(kChecksumPrefix.size())) return Refuse("the file is damaged");
  Korvane::JsonParseResult parsed = Korvane::ParseJson(body, kBodyNesting, false);
  if (!parsed.ok || !parsed.value.IsObject()) return Refuse("the body is not a JSON object");
  ProjectFileRead read;
  ModelReader reader;
  // The reader may have filled part of read.model by now; Refuse leaves that behind and passes on
  // only the field's name.
  if (!reader.Read(parsed.value, read.model)) return Refuse(reader.error);
  return read;
}

// Binary mode matters, as a translated line end would break the checksum. The caller's string is
// replaced only on success, and an empty file reads as an empty string.
bool ReadFileBytes(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return false;
  bytes = content.str();
  return true;
}

bool WriteFileBytes(const std::string& path, std::string_view bytes) {
  // The bytes go to a file beside the target first, so a write that fails halfway leaves the old
  // project file as it was. Being in the same folder, the rename need not cross file systems.
  const std::string temporary = path + ".saving";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing pushes buffered bytes out now, so a full disk shows in the check below and not
    // after the stream is gone.
    out.flush();
    if (!out) {
      // Closed by hand before removal, since some platforms do not delete a file that is still
      // open.
      out.close();
      std::remove(temporary.c_str());
      return false;
    }
  }
  // The inner block has ended, so the stream is closed before its file is renamed. Until this
  // succeeds, path still names the old contents.
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace HostSim

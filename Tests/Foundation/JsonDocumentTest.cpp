// The lifetimes of parsed documents and their parts: copies are independent of the document
// they came from, a moved root keeps what was read from it, a document can be changed in
// place, and a copy can be handed to another thread.

#include "Foundation/JsonValue.h"
#include "Foundation/ParseJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace Korvane {
namespace {

// The key "k" appears twice on purpose: lookup by name finds the first, "v", while the second
// stays reachable by position, as member 4. Tests also use position 1, "name", so reordering the
// members would break them.
constexpr const char* kDocument =
    R"({"elements":[{"guid":"0F2A7C4E-5B1D-4E8A-9C3F-7D6E5A4B3C2D","x":1.5,"tags":["wall","load-bearing wall"]},)"
    R"({"guid":"short","x":-2,"tags":[]}],"name":"a name longer than fourteen bytes","n":null,"k":"v","k":"dup"})";

// Uses EXPECT because ASSERT needs a function returning void, so after a failed parse the test
// goes on with whatever value came back. The explicit move is needed, since returning a member of
// a local would otherwise copy it.
JsonValue Parse(const std::string& text) {
  JsonParseResult parsed = ParseJson(text, 16, false);
  EXPECT_TRUE(parsed.ok) << parsed.error;
  return std::move(parsed.value);
}

TEST(JsonDocument, CopiesOfPartsOutliveTheirDocument) {
  // Declared outside the block so that they are read only after the document they were copied from
  // is destroyed.
  JsonValue element;
  JsonValue tags;
  JsonValue name;
  {
    const JsonValue document = Parse(kDocument);
    element = document.MemberOrNull("elements").ItemOrNull(0);
    tags = element.MemberOrNull("tags");  // a copy of a part of a copy
    name = document.MemberOrNull("name");
  }
  EXPECT_EQ(element.ToString(),
            R"({"guid":"0F2A7C4E-5B1D-4E8A-9C3F-7D6E5A4B3C2D","x":1.5,"tags":["wall","load-bearing wall"]})");
  EXPECT_EQ(tags.ToString(), R"(["wall","load-bearing wall"])");
  EXPECT_EQ(name.Text(), "a name longer than fourteen bytes");

  // A part moved out of a document is copied: the document stays whole.
  const JsonValue document = Parse(kDocument);
  // The document is const, so std::move yields a const value that only the copy constructor
  // accepts.
  const JsonValue moved = std::move(document.MemberOrNull("elements"));
  EXPECT_EQ(document.ToString(), Parse(kDocument).ToString());
  EXPECT_EQ(moved.Size(), 2u);
}

TEST(JsonDocument, AMovedRootKeepsWhatWasReadFromIt) {
  JsonValue document = Parse(kDocument);
  // These views, the span and the pointer refer to storage the document owns. They stay good only
  // as long as a move hands that storage over instead of copying it.
  const std::string_view guid = document.MemberOrNull("elements").ItemOrNull(0).MemberOrNull("guid").Text();
  const std::string_view shortText = document.MemberOrNull("k").Text();
  const std::span<const JsonValue> elements = document.MemberOrNull("elements").Items();
  const JsonValue* x = elements[1].Find("x");

  std::vector<JsonValue> kept;
  kept.push_back(std::move(document));
  // Growing to 21 values makes the vector reallocate, so the document is moved again after the
  // first move into the vector.
  for (int i = 0; i < 20; ++i) kept.push_back(JsonValue::MakeInt(i));  // the vector moves its values

  EXPECT_EQ(guid, "0F2A7C4E-5B1D-4E8A-9C3F-7D6E5A4B3C2D");
  EXPECT_EQ(elements.size(), 2u);
  EXPECT_EQ(x->AsInt64(), -2);
  // The same address as before the moves proves that the items were neither copied nor relocated.
  EXPECT_EQ(kept[0].MemberOrNull("elements").Items().data(), elements.data());
  EXPECT_EQ(document.Type(), JsonType::Object);  // NOLINT: the moved-from state is specified
  EXPECT_TRUE(document.Members().empty());
  EXPECT_EQ(shortText, "v");
}

TEST(JsonDocument, AParsedDocumentChangesInPlace) {
  JsonValue document = Parse(kDocument);
  // A key that is a view into the document itself, whose storage its first change replaces.
  const std::string_view longKey = document.Members()[1].Value().Text();
  // Member 4 is the second "k", but Set goes by the key's text, so the lookup below, which finds
  // the first match, sees the new value.
  document.Set(document.Members()[4].Key(), JsonValue::MakeString(longKey));
  EXPECT_EQ(document.MemberOrNull("k").Text(), "a name longer than fourteen bytes");

  // The reference points into the document's own array, so changes through it show in the document
  // without storing the item back.
  JsonValue& first = document.FindMutable("elements")->MutableItem(0);
  first.FindMutable("tags")->Push(JsonValue::MakeString("exterior"));
  // Negative zero is written as "0" in the text below, so the sign is checked separately with
  // signbit.
  first.Set("x", JsonValue::MakeNumber(-0.0));
  document.FindMutable("elements")->MutableItems()[1].Erase("tags");
  for (JsonMember& member : document.MutableMembers()) {
    if (member.Key() == "n") member.Value() = JsonValue::MakeBool(true);
  }
  // No "k" is left after this, although the document began with two: the text below holds only the
  // pair added next.
  EXPECT_TRUE(document.Erase("k"));
  // AddMember appends without looking for an existing key, unlike Set, so both values stay, in the
  // order added.
  document.AddMember("k", JsonValue::MakeInt(1)).AddMember("k", JsonValue::MakeInt(2));

  EXPECT_EQ(document.ToString(),
            R"({"elements":[{"guid":"0F2A7C4E-5B1D-4E8A-9C3F-7D6E5A4B3C2D","x":0,)"
            R"("tags":["wall","load-bearing wall","exterior"]},{"guid":"short","x":-2}],)"
            R"("name":"a name longer than fourteen bytes","n":true,"k":1,"k":2})");
  EXPECT_TRUE(std::signbit(document.MemberOrNull("elements").ItemOrNull(0).MemberOrNull("x").AsNumber()));

  // A copy of the changed document is a document again, and changes apart from it.
  JsonValue copy = document;
  copy.FindMutable("elements")->MutableItem(0).Set("x", JsonValue::MakeInt(7));
  EXPECT_EQ(document.MemberOrNull("elements").ItemOrNull(0).MemberOrNull("x").AsInt64(), 0);
  EXPECT_EQ(copy.MemberOrNull("elements").ItemOrNull(0).MemberOrNull("x").AsInt64(), 7);
}

TEST(JsonDocument, TextsOnEitherSideOfTheInlineLength) {
  // Lengths 13, 14 and 15 step across the limit one byte at a time; 0 also gives an empty key,
  // which is valid JSON. The escape in "e" decodes to two bytes, so that value is two bytes longer
  // than the key, for example 15 for 13.
  for (const std::string& text : {std::string(), std::string(13, 'a'), std::string(14, 'b'), std::string(15, 'c'),
                                  std::string(300, 'd')}) {
    const std::string json = "{\"" + text + "\":[\"" + text + "\"],\"e\":\"\\u00e9" + text + "\"}";
    const JsonValue document = Parse(json);
    const JsonValue copy = document;
    for (const JsonValue* v : {&document, &copy}) {
      ASSERT_EQ(v->Members().size(), 2u);
      EXPECT_EQ(v->Members()[0].Key(), text);
      EXPECT_EQ(v->Members()[0].Value().ItemOrNull(0).Text(), text);
      EXPECT_EQ(v->MemberOrNull("e").Text(), "\xC3\xA9" + text);
    }
    EXPECT_EQ(JsonValue::MakeString(text).Text(), text);
    // The character given as an escape is written back as plain UTF-8, so the output differs from
    // the parsed text.
    EXPECT_EQ(copy.ToString(), "{\"" + text + "\":[\"" + text + "\"],\"e\":\"\xC3\xA9" + text + "\"}");
  }
}

TEST(JsonDocument, ACopyHandedToAnotherThreadSharesNothing) {
  std::vector<std::thread> readers;
  // Sized before the threads start: each writes only its own element, so no lock is needed, but
  // growing the vector meanwhile would move the strings under them.
  std::vector<std::string> seen(8);
  {
    const JsonValue document = Parse(kDocument);
    for (std::size_t i = 0; i < seen.size(); ++i) {
      // The copy is made here, on the thread that owns the document, and then moved into the
      // closure. Even numbers take the array, which is only read, and odd ones the whole object,
      // which is also changed.
      JsonValue part = i % 2 == 0 ? document.MemberOrNull("elements") : document;
      readers.emplace_back([&seen, i, part = std::move(part)]() mutable {
        if (part.IsObject()) part.Set("name", JsonValue::MakeString("changed on thread " + std::to_string(i)));
        seen[i] = part.ToString();
      });
    }
  }  // the document goes while the threads may still read their copies
  // Joining comes before any read of the results, and a thread still joinable when destroyed would
  // end the process.
  for (std::thread& reader : readers) reader.join();
  const JsonValue document = Parse(kDocument);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    if (i % 2 == 0) {
      EXPECT_EQ(seen[i], document.MemberOrNull("elements").ToString());
    } else {
      EXPECT_NE(seen[i].find("changed on thread " + std::to_string(i)), std::string::npos);
    }
  }
}

TEST(JsonDocument, BuiltContainersGrowAndDeepDocumentsCopyAndGo) {
  JsonValue list;
  // The first Push turns the default value into an array. Push returns the new item inside the
  // list, so Set fills it in place.
  for (int i = 0; i < 1000; ++i) list.Push(JsonValue::MakeObject()).Set("i", JsonValue::MakeInt(i));
  const JsonValue copy = list;
  EXPECT_EQ(copy.Size(), 1000u);
  EXPECT_EQ(copy.ItemOrNull(999).MemberOrNull("i").AsInt64(), 999);
  // For 1000 items the bound is 1000 * 48 + 64 = 48064 bytes.
  EXPECT_LT(copy.CopyBytes(), list.Size() * (16 + 32) + 64);  // one block, no spare capacity

  const int depth = 2000;
  // The limit passed equals the nesting, so this also shows that a document exactly at the limit
  // is accepted.
  JsonParseResult parsed = ParseJson(std::string(depth, '[') + std::string(depth, ']'), depth, false);
  ASSERT_TRUE(parsed.ok) << parsed.error;
  // This copies rather than moves, so two documents 2000 levels deep exist and both are destroyed
  // at the end.
  JsonValue deep = parsed.value;
  deep.MutableItem(0).Push(JsonValue::MakeInt(1));
  // The 2000 bracket pairs give 4000 characters, and the pushed item adds ",1", which makes 4002.
  EXPECT_EQ(deep.ToString().size(), std::size_t{2 * depth + 2});
}

}  // namespace
}  // namespace Korvane

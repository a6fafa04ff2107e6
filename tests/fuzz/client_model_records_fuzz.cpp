// Every record parser over arbitrary JSON: nothing the server sends may crash a parse.
#include <rapidjson/document.h>

#include <cstddef>
#include <cstdint>

#include "client/model/friend.h"
#include "client/model/my_item.h"
#include "client/model/ranking.h"
#include "client/model/room.h"
#include "client/model/user.h"

using namespace client;

static void parseAll(const rapidjson::Value& value) {
  User user;
  user.parse(value);
  Room room;
  room.parse(value);
  room.parseUsers(value);
  Friend f;
  f.parse(value);
  Ranking ranking;
  ranking.parse(value);
  MyItem item;
  item.parse(value);
  MyItemList items;
  parseItemList(items, value);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rapidjson::Document doc;
  // Bounded nesting keeps rapidjson's recursive parse within the fuzzer's stack.
  doc.Parse<rapidjson::kParseIterativeFlag>(reinterpret_cast<const char*>(data), size);
  if (doc.HasParseError()) return 0;
  parseAll(doc);
  // Replies nest records one level down ("msg", "user_list", arrays of rows).
  if (doc.IsObject()) {
    // Indexing, not iterating: rapidjson's member iterators trip C++20's reversed operators.
    for (rapidjson::SizeType i = 0; i < doc.MemberCount(); ++i) {
      parseAll((doc.MemberBegin() + i)->value);
    }
  } else if (doc.IsArray()) {
    for (auto& v : doc.GetArray()) parseAll(v);
  }
  return 0;
}

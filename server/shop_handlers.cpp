// The catalogue and purchases. Prices, kinds and levels are always the server's; the
// client's figures are never trusted.
#include "protocol/error_code.h"
#include "protocol/message_id.h"
#include "server/handlers.h"
#include "server/records.h"
#include "server/server.h"

namespace server {

namespace msg = protocol::msg;
namespace err = protocol::err;

namespace {

int storeErr(StoreError e) {
  switch (e) {
    case StoreError::None:
      return err::kOk;
    case StoreError::NotEnoughTickets:
      return err::kNotEnoughTickets;
    case StoreError::NoAccount:
      return err::kLoginFailed;
    default:
      return err::kBadRequest;
  }
}

// The level a level item sets.
int levelOf(int itemSeq) {
  switch (itemSeq) {
    case 11:
      return 10;
    case 12:
      return 20;
    case 13:
      return 30;
    case 14:
      return 50;
    default:
      return 0;
  }
}

void itemList(Request& req) {
  auto items = req.server.storage().catalogue();
  req.reply(err::kOk, [&](Writer& w) {
    w.Key("list");
    w.StartArray();
    // In the shop list "item_count" is the unit price.
    for (const auto& it : items) writeMyItem(w, it.item_flag, it.item_seq, it.price, it.min_level);
    w.EndArray();
  });
}

void buyItem(Request& req) {
  auto flag = req.int32("item_flag");
  auto seq = req.int32("item_seq");
  auto cnt = req.int32("cnt");
  if (!flag || !seq || !cnt) return req.reply(err::kBadRequest);
  auto out = req.server.storage().buyItem(req.peer.state.user_seq, *flag, *seq, *cnt);
  if (out.error != StoreError::None) return req.reply(storeErr(out.error));
  req.reply(err::kOk, [&](Writer& w) {
    w.Key("coin");
    w.Int64(out.account.coin);
    w.Key("item_flag");
    w.Int(*flag);
    w.Key("item_seq");
    w.Int(*seq);
    w.Key("cnt");
    w.Int(*cnt);
  });
}

void buyLevel(Request& req) {
  auto seq = req.int32("item_seq");
  if (!seq || levelOf(*seq) == 0) return req.reply(err::kBadRequest);
  auto out = req.server.storage().buyLevel(req.peer.state.user_seq, *seq, levelOf(*seq));
  if (out.error != StoreError::None) return req.reply(storeErr(out.error));
  req.reply(err::kOk, [&](Writer& w) {
    w.Key("coin");
    w.Int64(out.account.coin);
    w.Key("level_seq");
    w.Int(out.account.level_seq);
    w.Key("exp");
    w.Int(out.account.exp);
    w.Key("max_exp");
    w.Int(out.account.max_exp);
  });
}

}  // namespace

void registerShopHandlers(Server& server) {
  auto& d = server.dispatcher();
  d.on(msg::kItemList, msg::kItemListReply, Needs::Login, itemList);
  d.on(msg::kBuyItem, msg::kBuyItemReply, Needs::Login, buyItem);
  d.on(msg::kBuyLevel, msg::kBuyLevelReply, Needs::Login, buyLevel);
}

}  // namespace server

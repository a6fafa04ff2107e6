// The catalogue and purchases. Prices, kinds and levels are always the server's; the
// client's figures are never trusted.
#include "protocol/error_code.h"
#include "protocol/messages.h"
#include "server/handlers.h"
#include "server/play/rooms.h"
#include "server/records.h"
#include "server/server.h"

namespace server {

namespace msg = protocol::msg;
namespace err = protocol::err;

namespace {

// Gives the code that goes to refuse(). A missing item, a level too low and a bad count share
// kBadRequest; storeErrorText is what tells them apart in the refusal's text.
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

const char* storeErrorText(StoreError e) {
  switch (e) {
    case StoreError::None:
      return "none";
    case StoreError::NoAccount:
      return "no such account";
    case StoreError::NoItem:
      return "no such item of that kind";
    case StoreError::LevelTooLow:
      return "the level is too low for it";
    case StoreError::NotEnoughTickets:
      return "not enough tickets";
    case StoreError::BadRequest:
      return "a count or level it cannot take";
    case StoreError::NicknameTaken:
      return "nickname taken";
    case StoreError::AlreadyFriend:
      return "already a friend";
    case StoreError::TooManyFriends:
      return "too many friends";
  }
  // Reached only by a value that is none of the enumerators above. With no default case, a
  // compiler can warn when a new StoreError is left out here.
  return "?";
}

// The level a level item sets.
int levelOf(int itemSeq) {
  // 0 means "not a level item", and buyLevel refuses on it before the store is asked. Item 13, for
  // example, gives level 30.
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
  // The first lambda does the database work; what it returns is handed to the second, which writes
  // the reply.
  req.server.ask(
      req, [](Storage& st) { return st.catalogue(); },
      [](Request& req, std::vector<CatalogueItem>& items) {
        msg::ItemListReply reply;
        for (const auto& it : items) reply.list.push_back(catalogueRecord(it));
        req.reply(reply);
      });
}

void buyItem(Request& req) {
  auto m = req.read<msg::BuyItemRequest>();
  if (!m) return refuse(req, err::kBadRequest, "%s", m.error().c_str());
  // A copy for the lambdas to capture, since m is a local of this function.
  const msg::BuyItemRequest want = *m;
  req.server.ask(
      req,
      [seq = req.peer.state.user_seq, want](Storage& st) {
        return st.buyItem(seq, want.item_flag, want.item_seq, want.cnt);
      },
      [want](Request& req, PurchaseOutcome& out) {
        if (out.error != StoreError::None)
          return refuse(req, storeErr(out.error), "%d of item %d: %s", want.cnt, want.item_seq,
                        storeErrorText(out.error));
        // Told only once the store has accepted the purchase; without a Rooms module this step is
        // skipped and the buyer still gets the reply.
        if (Rooms* rooms = req.server.module<Rooms>())
          rooms->bought(req.peer, want.item_seq, want.cnt);
        req.reply(msg::BuyItemReply{out.account.coin, want.item_flag, want.item_seq, want.cnt});
      });
}

void buyLevel(Request& req) {
  auto m = req.read<msg::BuyLevelRequest>();
  if (!m) return refuse(req, err::kBadRequest, "%s", m.error().c_str());
  if (levelOf(m->item_seq) == 0)
    return refuse(req, err::kBadRequest, "item %d is not a level", m->item_seq);
  const int seq = m->item_seq;
  req.server.ask(
      req,
      [me = req.peer.state.user_seq, seq](Storage& st) {
        // The level comes from levelOf, not from the request, so a client can choose an item but
        // not the level it gives.
        return st.buyLevel(me, seq, levelOf(seq));
      },
      [seq](Request& req, PurchaseOutcome& out) {
        if (out.error != StoreError::None)
          return refuse(req, storeErr(out.error), "level item %d: %s", seq,
                        storeErrorText(out.error));
        // The account as it stands after the purchase: the debited balance, the new level and the
        // exp the store left.
        const Account& a = out.account;
        req.reply(msg::BuyLevelReply{a.coin, a.level_seq, a.exp, a.max_exp});
      });
}

}  // namespace

// Each handler is registered behind Needs::Login, because the purchases act on the user_seq of the
// peer's state.
void registerShopHandlers(Server& server) {
  auto& d = server.dispatcher();
  d.on(msg::kItemList, msg::kItemListReply, Needs::Login, itemList);
  d.on(msg::kBuyItem, msg::kBuyItemReply, Needs::Login, buyItem);
  d.on(msg::kBuyLevel, msg::kBuyLevelReply, Needs::Login, buyLevel);
}

}  // namespace server

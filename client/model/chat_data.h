#pragma once
// One line of the table chat, built locally from a chat message.

#include <memory>
#include <string>
#include <utility>

namespace client {

class ChatData {
 public:
  ChatData(std::string nickName, std::string chat)
      : nickName_(std::move(nickName)), chat_(std::move(chat)) {}

  static std::shared_ptr<ChatData> create(std::string nickName, std::string chat) {
    return std::make_shared<ChatData>(std::move(nickName), std::move(chat));
  }

  const std::string& getNickName() const { return nickName_; }
  const std::string& getChat() const { return chat_; }

 private:
  std::string nickName_;  ///< the speaker
  std::string chat_;      ///< the line itself
};

using ChatDataPtr = std::shared_ptr<ChatData>;

}  // namespace client

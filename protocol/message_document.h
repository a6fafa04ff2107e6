// A JSON document sized for one message: for the codec, and for whoever parses the
// argument of a message it decoded.
#pragma once

#include <rapidjson/document.h>

#include <cstddef>

namespace protocol {

// A document for one message: its values live in a block inside it, and in 4 KB blocks
// past that. The default pool starts with a 64 KB block from the heap, which costs more
// than parsing a message does. Holds a pointer into itself, so it stays where it is made.
class MessageDocument {
 public:
  MessageDocument() : pool_(block_, sizeof block_, 4096), doc_(&pool_) {}
  MessageDocument(const MessageDocument&) = delete;
  MessageDocument& operator=(const MessageDocument&) = delete;

  rapidjson::Document& get() { return doc_; }

 private:
  alignas(std::max_align_t) char block_[2048];
  rapidjson::MemoryPoolAllocator<> pool_;
  rapidjson::Document doc_;
};

}  // namespace protocol

#include "protocol/socket_io.h"

#include <cctype>
#include <limits>

#include "protocol/json_detail.h"

namespace protocol::sio {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

Result<Packet> decodeEventPayload(Packet p) {
    rapidjson::Document doc;
    std::string why;
    if (p.data.empty()) return Error{"event without payload"};
    if (!detail::parseJson(p.data, doc, why)) return Error{"event payload: " + why};
    if (!doc.IsArray() || doc.Empty()) return Error{"event payload is not a non-empty array"};
    const auto& name = doc[0];
    if (!name.IsString()) return Error{"event name is not a string"};
    p.event.assign(name.GetString(), name.GetStringLength());
    if (p.type == Type::Event && doc.Size() > 1) p.arg = detail::write(doc[1]);
    return p;
}

}  // namespace

Result<Packet> decode(std::string_view text) {
    if (text.empty()) return Error{"empty Socket.IO packet"};
    char t = text[0];
    if (t < '0' || t > '6') {
        return Error{std::string("unknown Socket.IO packet type '") + t + "'"};
    }
    Packet p;
    p.type = static_cast<Type>(t - '0');
    if (p.type == Type::BinaryEvent || p.type == Type::BinaryAck) {
        return Error{"binary Socket.IO packets are not supported"};
    }
    std::size_t i = 1;

    if (i < text.size() && text[i] == '/') {
        std::size_t comma = text.find(',', i);
        if (comma == std::string_view::npos) {
            // A namespace with no payload may end the packet ("0/admin").
            p.nsp.assign(text.substr(i));
            i = text.size();
        } else {
            p.nsp.assign(text.substr(i, comma - i));
            i = comma + 1;
        }
    }

    if (i < text.size() && isDigit(text[i])) {
        std::uint64_t id = 0;
        while (i < text.size() && isDigit(text[i])) {
            unsigned d = static_cast<unsigned>(text[i] - '0');
            if (id > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
                return Error{"ack id out of range"};
            }
            id = id * 10 + d;
            ++i;
        }
        p.ackId = id;
    }
    p.data.assign(text.substr(i));

    switch (p.type) {
        case Type::Connect:
        case Type::ConnectError: {
            if (p.data.empty()) {
                if (p.type == Type::ConnectError) return Error{"CONNECT_ERROR without payload"};
                return p;
            }
            rapidjson::Document doc;
            std::string why;
            if (!detail::parseJson(p.data, doc, why)) return Error{"connect payload: " + why};
            if (p.type == Type::Connect) {
                if (!doc.IsObject()) return Error{"CONNECT payload is not an object"};
                return p;
            }
            // v5 sends {"message": ...}; older peers send a bare string.
            if (doc.IsString()) {
                p.message.assign(doc.GetString(), doc.GetStringLength());
            } else if (const rapidjson::Value* m = detail::member(doc, "message");
                       m && m->IsString()) {
                p.message.assign(m->GetString(), m->GetStringLength());
            } else {
                return Error{"CONNECT_ERROR payload has no message"};
            }
            return p;
        }
        case Type::Disconnect:
            if (!p.data.empty()) return Error{"DISCONNECT with a payload"};
            return p;
        case Type::Event:
            return decodeEventPayload(std::move(p));
        case Type::Ack: {
            if (!p.ackId) return Error{"ACK without an id"};
            rapidjson::Document doc;
            std::string why;
            if (!detail::parseJson(p.data, doc, why)) return Error{"ack payload: " + why};
            if (!doc.IsArray()) return Error{"ack payload is not an array"};
            return p;
        }
        default:
            break;
    }
    return Error{"unsupported Socket.IO packet"};
}

static std::string withNsp(char type, std::string_view nsp) {
    std::string out(1, type);
    if (!nsp.empty() && nsp != "/") {
        out.append(nsp);
        out.push_back(',');
    }
    return out;
}

std::string encodeConnect(std::string_view jsonObject) {
    std::string out = "0";
    out.append(jsonObject);
    return out;
}

std::string encodeConnectError(std::string_view message, std::string_view nsp) {
    std::string out = withNsp('4', nsp);
    out += "{\"message\":";
    out += detail::quote(message);
    out += "}";
    return out;
}

std::string encodeDisconnect() { return "1"; }

Result<std::string> encodeEvent(std::string_view name, std::string_view argJson) {
    std::string out = "2[";
    out += detail::quote(name);
    if (!argJson.empty()) {
        rapidjson::Document doc;
        std::string why;
        if (!detail::parseJson(argJson, doc, why)) return Error{"event argument: " + why};
        out.push_back(',');
        // The caller's text goes out as written, so key order and number spelling survive.
        out.append(argJson);
    }
    out.push_back(']');
    return out;
}

}  // namespace protocol::sio

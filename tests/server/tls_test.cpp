// With --tls-cert/--tls-key the same endpoint speaks wss (and https for health checks).
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <boost/asio/connect.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cstdio>

#include "tests/server/harness.h"

namespace server_test {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;

// A throwaway self-signed certificate for localhost.
void writeSelfSigned(const std::string& certPath, const std::string& keyPath) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  // A failed ASSERT returns from this helper, not from the test that called it, and needs a void
  // function.
  ASSERT_NE(key, nullptr);
  X509* x = X509_new();
  // The version field counts from zero, so 2 means X.509 v3.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
  // The start lies a minute back so that the certificate is already valid at the handshake; it
  // ends an hour from now.
  X509_gmtime_adj(X509_getm_notBefore(x), -60);
  X509_gmtime_adj(X509_getm_notAfter(x), 3600);
  X509_set_pubkey(x, key);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  // Naming the subject as issuer and signing with its own key makes it self-signed. Signing comes
  // last because the signature covers the fields set above.
  X509_set_issuer_name(x, name);
  ASSERT_GT(X509_sign(x, key, EVP_sha256()), 0);
  FILE* f = std::fopen(certPath.c_str(), "w");
  PEM_write_X509(f, x);
  std::fclose(f);
  f = std::fopen(keyPath.c_str(), "w");
  // Without a cipher the key is written unencrypted, so loading it needs no passphrase.
  PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
  X509_free(x);
  EVP_PKEY_free(key);
}

TEST(Tls, WebSocketOverTls) {
  TempDir certs;
  writeSelfSigned(certs.file("cert.pem"), certs.file("key.pem"));
  TestServer srv([&](server::Settings& s) {
    s.tls_cert = certs.file("cert.pem");
    s.tls_key = certs.file("key.pem");
  });

  net::io_context io;
  net::ssl::context ctx(net::ssl::context::tls_client);
  // No authority vouches for this certificate, so the client skips verification; the test covers
  // the encrypted path, not identity.
  ctx.set_verify_mode(net::ssl::verify_none);
  beast::websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws(io, ctx);
  net::ip::tcp::resolver r(io);
  // The layers come up from the bottom: TCP, then TLS, then the WebSocket upgrade, each running
  // over the one before.
  beast::get_lowest_layer(ws).connect(r.resolve("127.0.0.1", std::to_string(srv.port())));
  ws.next_layer().handshake(net::ssl::stream_base::client);
  ws.handshake("localhost", "/socket.io/?EIO=4&transport=websocket");
  beast::flat_buffer buf;
  ws.read(buf);
  EXPECT_EQ(beast::buffers_to_string(buf.data()).rfind("0{\"sid\":", 0), 0u);
  // read appends to the buffer, so each message is consumed before the next read; otherwise the
  // prefix tests would see old text.
  buf.consume(buf.size());
  ws.write(net::buffer(std::string("40")));
  ws.read(buf);
  buf.consume(buf.size());
  ws.write(net::buffer(std::string(R"(42["1000",{}])")));
  ws.read(buf);
  EXPECT_EQ(beast::buffers_to_string(buf.data()).rfind(R"(42["1010",{"err":0,)", 0), 0u)
      << beast::buffers_to_string(buf.data());
  beast::get_lowest_layer(ws).close();
}

TEST(Tls, MissingCertificateFilesStopTheStart) {
  EXPECT_ANY_THROW(TestServer srv([](server::Settings& s) {
    s.tls_cert = "/nonexistent/cert.pem";
    s.tls_key = "/nonexistent/key.pem";
  }));
}

}  // namespace
}  // namespace server_test

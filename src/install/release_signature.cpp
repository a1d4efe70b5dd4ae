#include "install/release_signature.hpp"

#include <openssl/evp.h>

#include <memory>

#include "platform/utf8.hpp"

namespace vornmcp {
namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

constexpr std::size_t kPublicKeySize = 32;
constexpr std::size_t kSignatureSize = 64;

}  // namespace

std::expected<std::string, std::string> decode_base64(std::string_view text) {
  text = utf8::trim_white_space(text);
  if (text.size() % 4 != 0) return std::unexpected(std::string("base64 length is not a multiple of 4"));
  std::size_t padding = 0;
  while (padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  if (padding > 2) return std::unexpected(std::string("not base64"));
  for (char c : text.substr(0, text.size() - padding)) {
    const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (!alphabet) return std::unexpected(std::string("not base64"));
  }
  std::string bytes(text.size() / 4 * 3, '\0');
  const int decoded = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                      reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (decoded < 0) return std::unexpected(std::string("not base64"));
  // EVP_DecodeBlock counts the padding as zero bytes.
  bytes.resize(static_cast<std::size_t>(decoded) - padding);
  return bytes;
}

std::expected<std::string, std::string> decode_release_key(std::string_view public_key) {
  if (utf8::trim_white_space(public_key).empty()) return std::unexpected(std::string("未配置发布公钥，无法校验下载的文件"));
  auto key_bytes = decode_base64(public_key);
  if (!key_bytes || key_bytes->size() != kPublicKeySize) {
    return std::unexpected(std::string("发布公钥无效 (需要 32 字节 Ed25519 公钥的 base64)"));
  }
  return key_bytes;
}

std::expected<void, std::string> verify_release_signature(std::string_view body, std::string_view signature_text,
                                                          std::string_view public_key) {
  auto key_bytes = decode_release_key(public_key);
  if (!key_bytes) return std::unexpected(key_bytes.error());
  auto signature = decode_base64(signature_text);
  if (!signature || signature->size() != kSignatureSize) {
    return std::unexpected(std::string("签名文件格式无效 (需要 64 字节 Ed25519 签名的 base64)"));
  }

  std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key_bytes->data()), key_bytes->size()));
  if (!key) return std::unexpected(std::string("发布公钥无效 (不是 Ed25519 公钥)"));
  std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    return std::unexpected(std::string("无法校验签名 (OpenSSL 初始化失败)"));
  }
  const int verified = EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature->data()),
                                        signature->size(), reinterpret_cast<const unsigned char*>(body.data()), body.size());
  if (verified != 1) return std::unexpected(std::string("签名校验失败，文件可能被篡改"));
  return {};
}

}  // namespace vornmcp

#include "install/release_signature.hpp"

#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/os_error.hpp"
#include "platform/shared_library.hpp"
#include "platform/utf8.hpp"

namespace vornmcp {
namespace {

// The functions of libcrypto the check calls. The library is loaded on the first check, not
// linked, so that starting the executables does not pay for it.
struct Crypto {
  decltype(&EVP_PKEY_new_raw_public_key) pkey_new_raw_public_key;
  decltype(&EVP_PKEY_free) pkey_free;
  decltype(&EVP_MD_CTX_new) md_ctx_new;
  decltype(&EVP_MD_CTX_free) md_ctx_free;
  decltype(&EVP_DigestVerifyInit) digest_verify_init;
  decltype(&EVP_DigestVerify) digest_verify;
};

// OpenSSL 3's libcrypto.
constexpr const char* crypto_library_name = "libcrypto.so.3";

std::expected<Crypto, std::string> load_crypto() {
  return load_library<Crypto>(crypto_library_name, [](SharedLibrary& library, Crypto& crypto) {
    library.bind(crypto.pkey_new_raw_public_key, "EVP_PKEY_new_raw_public_key")
        .bind(crypto.pkey_free, "EVP_PKEY_free")
        .bind(crypto.md_ctx_new, "EVP_MD_CTX_new")
        .bind(crypto.md_ctx_free, "EVP_MD_CTX_free")
        .bind(crypto.digest_verify_init, "EVP_DigestVerifyInit")
        .bind(crypto.digest_verify, "EVP_DigestVerify");
  });
}

const std::expected<Crypto, std::string>& crypto_library() {
  static const std::expected<Crypto, std::string> loaded = load_crypto();
  return loaded;
}

constexpr std::size_t public_key_size = 32;
constexpr std::size_t signature_size = 64;

// The value of each base64 letter; -1 for bytes outside the alphabet.
constexpr std::array<int, 256> base64_values = [] {
  std::array<int, 256> values{};
  values.fill(-1);
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    values[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
  return values;
}();

}  // namespace

std::expected<std::string, std::string> decode_base64(std::string_view text) {
  text = utf8::trim_white_space(text);
  if (text.size() % 4 != 0) return std::unexpected(std::string("base64 length is not a multiple of 4"));
  std::size_t padding = 0;
  while (padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  if (padding > 2) return std::unexpected(std::string("not base64"));

  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  std::uint32_t bits = 0;
  int held = 0;
  for (char c : text.substr(0, text.size() - padding)) {
    const int value = base64_values[static_cast<unsigned char>(c)];
    if (value < 0) return std::unexpected(std::string("not base64"));
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    held += 6;
    if (held >= 8) {
      held -= 8;
      bytes.push_back(static_cast<char>((bits >> held) & 0xFF));
    }
  }
  return bytes;
}

std::expected<std::string, std::string> decode_release_key(std::string_view public_key) {
  if (utf8::trim_white_space(public_key).empty())
    return std::unexpected(std::string("未配置发布公钥，无法校验下载的文件"));
  auto key_bytes = decode_base64(public_key);
  if (!key_bytes || key_bytes->size() != public_key_size) {
    return std::unexpected(std::string("发布公钥无效 (需要 32 字节 Ed25519 公钥的 base64)"));
  }
  return key_bytes;
}

std::expected<void, std::string> verify_release_signature(std::string_view body, std::string_view signature_text,
                                                          std::string_view public_key) {
  auto key_bytes = decode_release_key(public_key);
  if (!key_bytes) return std::unexpected(key_bytes.error());
  auto signature = decode_base64(signature_text);
  if (!signature || signature->size() != signature_size) {
    return std::unexpected(std::string("签名文件格式无效 (需要 64 字节 Ed25519 签名的 base64)"));
  }

  const auto& crypto = crypto_library();
  if (!crypto) return std::unexpected("无法校验签名 (" + crypto.error() + ")");
  const auto free_key = [&crypto](EVP_PKEY* key) { crypto->pkey_free(key); };
  const auto free_context = [&crypto](EVP_MD_CTX* context) { crypto->md_ctx_free(context); };

  std::unique_ptr<EVP_PKEY, decltype(free_key)> key(
      crypto->pkey_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                      reinterpret_cast<const unsigned char*>(key_bytes->data()), key_bytes->size()),
      free_key);
  if (!key) return std::unexpected(std::string("发布公钥无效 (不是 Ed25519 公钥)"));
  std::unique_ptr<EVP_MD_CTX, decltype(free_context)> context(crypto->md_ctx_new(), free_context);
  if (!context || crypto->digest_verify_init(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    return std::unexpected(std::string("无法校验签名 (OpenSSL 初始化失败)"));
  }
  const int verified =
      crypto->digest_verify(context.get(), reinterpret_cast<const unsigned char*>(signature->data()), signature->size(),
                            reinterpret_cast<const unsigned char*>(body.data()), body.size());
  if (verified != 1) return std::unexpected(std::string("签名校验失败，文件可能被篡改"));
  return {};
}

std::expected<void, std::string> verify_release_signature_of_file(int fd, std::string_view signature_text,
                                                                  std::string_view public_key) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(os_error_text(errno));
  const auto size = static_cast<std::size_t>(info.st_size);
  // Ed25519 signs the message in one pass over all of it; a mapping lets the kernel page it in
  // instead of the panel holding a copy. An empty file cannot be mapped and needs no mapping.
  if (size == 0) return verify_release_signature({}, signature_text, public_key);
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (mapped == MAP_FAILED) return std::unexpected(os_error_text(errno));
  const std::unique_ptr<void, std::function<void(void*)>> unmap(mapped, [size](void* start) { ::munmap(start, size); });
  return verify_release_signature(std::string_view(static_cast<const char*>(mapped), size), signature_text, public_key);
}

}  // namespace vornmcp

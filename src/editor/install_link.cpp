#include "editor/install_link.hpp"

namespace vornmcp {

std::string base64_for_link(std::string_view bytes) {
  static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string plain;
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    const std::size_t left = bytes.size() - at;
    std::uint32_t group = static_cast<unsigned char>(bytes[at]) << 16;
    if (left > 1) group |= static_cast<unsigned char>(bytes[at + 1]) << 8;
    if (left > 2) group |= static_cast<unsigned char>(bytes[at + 2]);
    plain += alphabet[(group >> 18) & 63];
    plain += alphabet[(group >> 12) & 63];
    plain += left > 1 ? alphabet[(group >> 6) & 63] : '=';
    plain += left > 2 ? alphabet[group & 63] : '=';
  }
  std::string escaped;
  for (char c : plain) {
    if (c == '+')
      escaped += "%2B";
    else if (c == '/')
      escaped += "%2F";
    else if (c == '=')
      escaped += "%3D";
    else
      escaped += c;
  }
  return escaped;
}

std::expected<std::string, std::string> client_install_link(std::string_view client_id) {
  const ClientEntry* client = find_client(client_id);
  if (client == nullptr) return std::unexpected("Unknown editor");
  if (!client->install_link) return std::unexpected(client->name + " 读取配置文件，没有安装链接");
  nlohmann::ordered_json servers;
  servers[client->container][std::string(server_name)] = client->entry;
  std::string link = *client->install_link;
  const std::string_view token = "{servers}";
  link.replace(link.find(token), token.size(), base64_for_link(servers.dump()));
  return link;
}

}  // namespace vornmcp

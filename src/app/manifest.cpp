#include "app/manifest.hpp"

namespace vornmcp {
namespace {

constexpr std::string_view bundled_tools[] = {"binaries/vornmcp"};
constexpr std::string_view icons[] = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                                      "icons/icon.ico"};

constexpr Manifest manifest{
    .identity =
        {
            .product_name = "Vornmcp",
            .version = "1.0.0",
            .identifier = "com.vorn.mcp.desktop",
            .package_name = "vornmcp-desktop",
            .authors = "Quelvaro",
            .description = "Vornmcp Desktop \u2014 GUI management panel for Vorn MCP",
        },
    .window =
        {
            .label = "main",
            .title = "Vornmcp",
            .page = "/index.html",
            .width = 860,
            .height = 600,
            .min_width = 680,
            .min_height = 480,
            .centred = true,
            .visible = true,
            .focused = true,
            .resizable = true,
            .decorated = true,
        },
    .tray =
        {
            .id = "main",
            .image = "/tray.png",
            .image_is_template = false,
            .tooltip = "Vornmcp",
            .title = "Vornmcp",
            .menu_on_left_click = true,
        },
    .page =
        {
            .scheme = "vornmcp",
            .origin = "vornmcp://app",
            .dev_server_origin = "http://localhost:1420",
        },
    .link_rule = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)",
    .bundled_tools = bundled_tools,
    .icons = icons,
};

}  // namespace

const Manifest& app_manifest() { return manifest; }

}  // namespace vornmcp

// The page's files (web/), built into the server so that nothing is looked up at run time.
#pragma once

#include <string_view>

namespace server::console_assets {

extern const std::string_view kIndexHtml;
extern const std::string_view kConsoleJs;
extern const std::string_view kConsoleCss;

}  // namespace server::console_assets

// The decisions the map view itself makes; built into the map module as well,
// which links none of the core libraries.
#include "player/UnitMapBridge.h"

namespace kamvor {

std::string WrapScript(std::string_view Script) { return "try{" + std::string(Script) + ";1}catch(e){-2}"; }

TMapNavigation MapNavigationPolicy(std::string_view Url, bool LinkClicked, bool MainFrame) {
  auto startsWith = [&](std::string_view P) { return Url.substr(0, P.size()) == P; };
  if (startsWith(CallbackPrefix)) return MainFrame ? TMapNavigation::Callback : TMapNavigation::Deny;
  if (MainFrame) {
    for (std::string_view page : {MapPageUrl, std::string_view("qrc:///map/gm.html")}) {
      if (Url == page || (startsWith(page) && (Url[page.size()] == '?' || Url[page.size()] == '#')))
        return TMapNavigation::Allow;
    }
    if (Url == "about:blank") return TMapNavigation::Allow;
  }
  if (LinkClicked && (startsWith("https://") || startsWith("http://"))) return TMapNavigation::OpenExternal;
  return TMapNavigation::Deny;
}

}  // namespace kamvor

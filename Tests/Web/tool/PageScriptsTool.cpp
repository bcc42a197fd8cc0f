// Hands the browser tests the palette's page scripts exactly as the add-on composes them,
// and checks a cad.client.ready text the way the add-on's protocol 1 reader does.
//   page_scripts_tool scripts                  -> {"tokenPull":..,"cadClient":..,"inputShim":..}
//   page_scripts_tool client-ready TEXT NOW    -> the reader's code ("OK" or a refusal)

#include "Foundation/JsonWrite.h"
#include "Palette/PageScripts.h"
#include "Palette/TrustedPagePolicy.h"
#include "Palette/V1Messages.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  using namespace Korvane;
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "scripts") {
    const std::string origins = AllowedOriginsArrayText(TrustedPagePolicy::Instance().AllowedOrigins());
    const std::string json = "{\"tokenPull\":" + JsonQuote(TokenPullScript()) +
                             ",\"cadClient\":" + JsonQuote(ComposeCadClientScript(origins)) +
                             ",\"inputShim\":" + JsonQuote(InputShimScript()) +
                             ",\"allowedOrigins\":" + JsonQuote(origins) + "}";
    std::fputs(json.c_str(), stdout);
    return 0;
  }
  if (mode == "client-ready" && argc == 4) {
    const ClientReadyResult result = ParseClientReady(argv[2], std::strtoll(argv[3], nullptr, 10));
    std::fputs(result.code.c_str(), stdout);
    return 0;
  }
  std::fputs("usage: page_scripts_tool scripts | client-ready TEXT NOW_SECONDS\n", stderr);
  return 2;
}

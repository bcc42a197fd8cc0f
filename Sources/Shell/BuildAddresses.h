#pragma once
// Addresses fixed in the build. The palette loads only the web application's page; links
// that may leave the palette go to the maker's download pages or the payment provider.
// The settings start from the page and the API address.

#include <array>
#include <string_view>

namespace Korvane::BuildAddresses {

inline constexpr std::string_view kWebAppPageUrl = "https://app.korvane.example/?embed=archicad";
inline constexpr std::string_view kWebAppOrigin = "https://app.korvane.example";
inline constexpr std::string_view kApiBaseUrl = "https://api.korvane.example";
inline constexpr std::string_view kMakerWebDomain = "korvane.example";
inline constexpr std::array<std::string_view, 4> kPaymentOrigins = {
    "https://checkout.stripe.com",
    "https://billing.stripe.com",
    "https://buy.stripe.com",
    "https://invoice.stripe.com",
};
inline constexpr std::string_view kPolicySource = "production";

}  // namespace Korvane::BuildAddresses

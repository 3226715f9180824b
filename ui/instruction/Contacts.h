#pragma once

// The author's addresses, kept in one place: the instruction window shows and opens them, and
// the first two lines of the instruction text repeat the site and the mail address.
namespace kestrovan::contacts {

// The web site, as shown; it is opened with the https scheme in front.
inline constexpr char kSite[] = "www.kestrovan.example";
inline constexpr char kSiteScheme[] = "https://";

// The author's mail address, as shown; it is opened with the mailto scheme in front.
inline constexpr char kMail[] = "author@kestrovan.example";
inline constexpr char kMailScheme[] = "mailto:";

// The other site the instruction text recommends for further practice.
inline constexpr char kPracticeSite[] = "practice.kestrovan.example";

}  // namespace kestrovan::contacts

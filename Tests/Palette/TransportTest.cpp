/*
 * Checks which messages the add-on can deliver to its page. Each completed load after a navigation
 * opens a new session, and a send must name the current session, fit the size limit and find the
 * page trusted and ready. The transport callbacks hold no palette of their own: they look for the
 * existing one at each call, so they can be made before it and outlive it. TakeCadMessages empties
 * the page's inbox, so tests call it first to drop what the load itself sent.
 */
#include "PaletteFixture.h"

#include "HostSim/Palette/PageScriptReader.h"

#include <cctype>

namespace Korvane::PaletteTesting {
namespace {

using Transport = PaletteTest;

// Addresses a message by bridge and session, the two ids the tests below vary; kind keeps its
// default.
CadV2::Host To(const WebAppPalette& palette, const std::string& session) {
  CadV2::Host host;
  host.bridgeInstanceId = palette.bridgeInstanceId;
  host.sessionId = session;
  return host;
}


TEST_F(Transport, EachTrustedPageGetsItsOwnSession) {
  WebAppPalette& palette = OpenPalette(false);
  EXPECT_FALSE(palette.CurrentV2Host());  // before the first completed load
  Page().FinishLoading();
  const auto host = palette.CurrentV2Host();
  ASSERT_TRUE(host);
  EXPECT_EQ(host->kind, "archicad");
  EXPECT_EQ(host->bridgeInstanceId, palette.bridgeInstanceId);
  const std::string session = palette.v2SessionId;
  // Three characters of prefix and 32 hex digits.
  ASSERT_EQ(session.size(), 35u);
  EXPECT_EQ(session.rfind("ac-", 0), 0u);
  // isdigit needs an unsigned char value, as a negative char is undefined; upper-case hex digits
  // fail the check.
  for (char c : session.substr(3)) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f'));
  EXPECT_EQ(palette.bridgeInstanceId.size(), 36u);

  // Another completed load of the same page keeps the session.
  Page().FinishLoading();
  EXPECT_EQ(palette.v2SessionId, session);
  // A navigation ends it; the next page gets a new one.
  ASSERT_TRUE(Page().Navigate("https://app.korvane.example/next"));
  // From here until the next load completes there is no host, and even the old session's id no
  // longer sends.
  EXPECT_FALSE(palette.CurrentV2Host());
  EXPECT_FALSE(palette.SendV2Message("{}", session));
  Page().FinishLoading();
  EXPECT_NE(palette.v2SessionId, session);
  EXPECT_FALSE(palette.SendV2Message("{}", session));  // an answer for the page before
  EXPECT_TRUE(palette.SendV2Message("{}", palette.v2SessionId));
}

TEST_F(Transport, SendsOnlyWithinTheSessionAndTheSizeLimit) {
  WebAppPalette& palette = OpenPalette();
  Page().TakeCadMessages();
  const std::string session = palette.v2SessionId;
  // The control byte sits in an ordinary literal because a raw one does not read \x01 as an
  // escape; the compiler joins the pieces.
  const std::string small = R"({"v":2,"type":"cad.error","text":"quote \" backslash \\ tab 	 nl \n ctl )" "\x01" R"("})";
  ASSERT_TRUE(palette.SendV2Message(small, session));
  auto sent = Page().TakeCadMessages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], small);  // what JSON.parse gives back in the page

  // 65534 letters and two quotes make 65536 bytes, the largest size accepted; the added space
  // makes 65537.
  std::string exact = "\"" + std::string(65534, 'x') + "\"";
  ASSERT_EQ(exact.size(), 65536u);
  EXPECT_TRUE(palette.SendV2Message(exact, session));
  EXPECT_FALSE(palette.SendV2Message(exact + " ", session));
  EXPECT_EQ(Page().TakeCadMessages().size(), 1u);

  EXPECT_FALSE(palette.SendV2Message("{}", ""));
  // Each flag is cleared alone and trust is restored before readiness goes, so each refusal has a
  // single cause.
  palette.pageTrusted = false;
  EXPECT_FALSE(palette.SendV2Message("{}", session));
  palette.pageTrusted = true;
  palette.pageReady = false;
  EXPECT_FALSE(palette.SendV2Message("{}", session));
  EXPECT_FALSE(palette.CurrentV2Host());
  EXPECT_TRUE(Page().TakeCadMessages().empty());
}

TEST_F(Transport, CallbacksServeWhicheverPaletteExists) {
  // Made before any palette exists, and the same object is used through to the end.
  CadV2::AcHost::Transport transport = WebAppPalette::MakeV2Transport();
  CadV2::Host nobody;
  EXPECT_FALSE(transport.currentHost());
  EXPECT_FALSE(transport.sendToPage("{}", nobody));
  EXPECT_EQ(transport.pageDocumentId(), "");
  transport.announceReady();  // nothing to announce to

  WebAppPalette& palette = OpenPalette();
  Page().TakeCadMessages();
  ASSERT_TRUE(transport.currentHost());
  EXPECT_EQ(transport.currentHost()->sessionId, palette.v2SessionId);
  EXPECT_EQ(transport.pageDocumentId(), palette.pageDocumentId);
  EXPECT_TRUE(transport.sendToPage("{\"a\":1}", To(palette, palette.v2SessionId)));
  CadV2::Host other = To(palette, palette.v2SessionId);
  // The session is right and only the bridge id is wrong, so both must match.
  other.bridgeInstanceId = "00000000-0000-0000-0000-000000000000";
  EXPECT_FALSE(transport.sendToPage("{}", other));
  // Just the accepted send arrived; the refused one left nothing in the page.
  EXPECT_EQ(Page().TakeCadMessages(), std::vector<std::string>{"{\"a\":1}"});
  transport.announceReady();
  const auto ready = Page().TakeCadMessages();
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_EQ(TypeOf(ready[0]), "cad.event");
  EXPECT_NE(ready[0].find(palette.readyEventId), std::string::npos);

  // After Quit the callbacks answer as they did before the palette was made.
  WebAppPalette::NotificationHandler(HostProjectEvent::Quit, 0);
  EXPECT_FALSE(transport.currentHost());
  EXPECT_FALSE(transport.sendToPage("{}", other));
}

}  // namespace
}  // namespace Korvane::PaletteTesting

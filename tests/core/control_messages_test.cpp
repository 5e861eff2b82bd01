// Control-channel messages: what each reader makes of a message (keys present,
// missing, null, of the wrong type, out of range), what each writer puts on the
// wire, and that hostile text is refused without a throw.

#include <climits>
#include <cstdint>

#include <gtest/gtest.h>

#include "app/core/protocol/control_messages.h"
#include "rtc/data_channel.h"
#include "tests/fuzz/control_readers.h"
#include "tests/support/qt_printers.h"

namespace kelo {
namespace {

using namespace control;

// Writes a value in its JSON text form; the tests compare records through this text, so key order
// and the kind of each number (5 against 5.0) both count.
std::string text(const Json& v) { return toJsonText(v); }

// A JSON literal in its written form (so that tables may use spaces freely).
std::string canonical(const char* json) {
  // Parses and rewrites a table literal, so an expected record may be laid out with any spacing
  // and still match what toJsonText writes; a literal that does not parse throws, so it cannot
  // silently fail to match.
  auto v = parseJson(json);
  if (!v) throw std::invalid_argument(std::string("bad JSON in test table: ") + json);
  return text(*v);
}

// ---------------------------------------------------------------- readers

struct ReadCase {
  // Key into test::controlRewrites(): it picks which reader the case runs through.
  const char* type;
  // Raw message text as it would come off the channel; it must be a JSON object, since the test
  // asserts that parse accepts it.
  const char* in;
  const char* out;  // the record written back out; nullptr: the message is dropped
};

// Lets gtest print a failing parameter as its type and input instead of raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.type << ' ' << c.in; }

class ReaderTest : public ::testing::TestWithParam<ReadCase> {};

// Each case goes through parse first, so framing has already accepted it; only the reader's own
// rules decide between a record and a refusal.
TEST_P(ReaderTest, ReadsAsDocumented) {
  const ReadCase& c = GetParam();
  const auto message = parse(QString::fromUtf8(c.in));
  ASSERT_TRUE(message) << c.in;
  // at() throws for a type with no entry, so every type named in a table needs a rewrite
  // registered for it.
  const auto read = test::controlRewrites().at(c.type)(*message);
  if (!c.out) {
    // gtest evaluates the streamed message only when the expectation fails, that is when read
    // holds a value, so the dereference never touches an empty optional.
    EXPECT_FALSE(read) << text(*read);
    return;
  }
  ASSERT_TRUE(read);
  // Both sides go through toJsonText, so this checks defaults, clamping and key order at once.
  EXPECT_EQ(text(*read), canonical(c.out));
}

// Draw keeps points in [0,1]: -0.5 becomes 0.0 and 1.7 becomes 1.0. id 1e300 saturates to
// 2147483647 and c -1e300 to -2147483648. Missing or null keys take defaults, with c as
// Draw::kDefaultColor (16726832) and w 5.0. A wrong-kind "end" reads as false, but a wrong-kind
// id, pts, c or w drops the whole message.
INSTANTIATE_TEST_SUITE_P(Draw, ReaderTest, ::testing::Values(
    ReadCase{"draw", R"({"t":"draw","id":3,"pts":[0.1,0.2],"c":255,"w":2.5,"end":true})",
             R"({"t":"draw","id":3,"pts":[0.1,0.2],"c":255,"w":2.5,"end":true})"},
    ReadCase{"draw", R"({"t":"draw","id":1,"pts":[-0.5,0.3,1.7,0,1]})",
             R"({"t":"draw","id":1,"pts":[0.0,0.3,1.0,0.0,1.0],"c":16726832,"w":5.0,"end":false})"},
    ReadCase{"draw", R"({"t":"draw"})", R"({"t":"draw","id":0,"pts":[],"c":16726832,"w":5.0,"end":false})"},
    ReadCase{"draw", R"({"t":"draw","id":null,"pts":null,"c":null,"w":null,"end":null})",
             R"({"t":"draw","id":0,"pts":[],"c":16726832,"w":5.0,"end":false})"},
    // Numbers of the other kind: integers truncated towards zero, reals from integers.
    ReadCase{"draw", R"({"t":"draw","id":2.9,"pts":[1e-300],"c":-1.9,"w":3})",
             R"({"t":"draw","id":2,"pts":[1e-300],"c":-1,"w":3.0,"end":false})"},
    ReadCase{"draw", R"({"t":"draw","id":1e300,"c":-1e300,"pts":[1e300,-1e300]})",
             R"({"t":"draw","id":2147483647,"pts":[1.0,0.0],"c":-2147483648,"w":5.0,"end":false})"},
    ReadCase{"draw", R"({"t":"draw","id":18446744073709551615,"c":-9223372036854775808})",
             R"({"t":"draw","id":2147483647,"pts":[],"c":-2147483648,"w":5.0,"end":false})"},
    ReadCase{"draw", R"({"t":"draw","end":1})", R"({"t":"draw","id":0,"pts":[],"c":16726832,"w":5.0,"end":false})"},
    ReadCase{"draw", R"({"t":"draw","end":"true"})", R"({"t":"draw","id":0,"pts":[],"c":16726832,"w":5.0,"end":false})"},
    // Nothing but the documented keys reaches the overlay.
    ReadCase{"draw", R"({"t":"draw","x":1,"end":true})", R"({"t":"draw","id":0,"pts":[],"c":16726832,"w":5.0,"end":true})"},
    ReadCase{"draw", R"({"t":"draw","id":"1"})", nullptr},
    ReadCase{"draw", R"({"t":"draw","pts":{}})", nullptr},
    ReadCase{"draw", R"({"t":"draw","pts":"0.5"})", nullptr},
    ReadCase{"draw", R"({"t":"draw","pts":[0.5,"0.5"]})", nullptr},
    ReadCase{"draw", R"({"t":"draw","pts":[null]})", nullptr},
    ReadCase{"draw", R"({"t":"draw","c":true})", nullptr},
    ReadCase{"draw", R"({"t":"draw","w":"5"})", nullptr},
    ReadCase{"drawClear", R"({"t":"drawClear","all":true})", R"({"t":"drawClear"})"}));

// Booleans read strictly: 1 or "true" for "on" gives false, not a refusal. "scr" must carry a
// number: 1.99 truncates to 1 and 1e12 saturates to 2147483647, while missing, null, string or
// array drops it. "q" reads a missing m as "" but refuses a number. ping's ts is carried as any
// JSON value, and is null when absent.
INSTANTIATE_TEST_SUITE_P(SessionControl, ReaderTest, ::testing::Values(
    ReadCase{"privacy", R"({"t":"privacy","on":true})", R"({"t":"privacy","on":true})"},
    ReadCase{"privacy", R"({"t":"privacy","on":false})", R"({"t":"privacy","on":false})"},
    ReadCase{"privacy", R"({"t":"privacy","on":1})", R"({"t":"privacy","on":false})"},
    ReadCase{"privacy", R"({"t":"privacy","on":"true"})", R"({"t":"privacy","on":false})"},
    ReadCase{"privacy", R"({"t":"privacy"})", R"({"t":"privacy","on":false})"},
    ReadCase{"restart", R"({"t":"restart","now":1})", R"({"t":"restart"})"},
    ReadCase{"scr", R"({"t":"scr","i":2})", R"({"t":"scr","i":2})"},
    ReadCase{"scr", R"({"t":"scr","i":1.99})", R"({"t":"scr","i":1})"},
    ReadCase{"scr", R"({"t":"scr","i":-3})", R"({"t":"scr","i":-3})"},
    ReadCase{"scr", R"({"t":"scr","i":1e12})", R"({"t":"scr","i":2147483647})"},
    ReadCase{"scr", R"({"t":"scr"})", nullptr},
    ReadCase{"scr", R"({"t":"scr","i":null})", nullptr},
    ReadCase{"scr", R"({"t":"scr","i":"1"})", nullptr},
    ReadCase{"scr", R"({"t":"scr","i":[1]})", nullptr},
    ReadCase{"q", R"({"t":"q","m":"quality"})", R"({"t":"q","m":"quality"})"},
    ReadCase{"q", R"({"t":"q","m":"turbo"})", R"({"t":"q","m":"turbo"})"},
    ReadCase{"q", R"({"t":"q"})", R"({"t":"q","m":""})"},
    ReadCase{"q", R"({"t":"q","m":null})", R"({"t":"q","m":""})"},
    ReadCase{"q", R"({"t":"q","m":2})", nullptr},
    ReadCase{"mic", R"({"t":"mic","on":true})", R"({"t":"mic","on":true})"},
    ReadCase{"mic", R"({"t":"mic","on":"yes"})", R"({"t":"mic","on":false})"},
    ReadCase{"mic", R"({"t":"mic"})", R"({"t":"mic","on":false})"},
    ReadCase{"ping", R"({"t":"ping","ts":12})", R"({"t":"ping","ts":12})"},
    ReadCase{"ping", R"({"t":"ping","ts":12.5})", R"({"t":"ping","ts":12.5})"},
    ReadCase{"ping", R"({"t":"ping","ts":{"b":[1,"x",null],"a":true}})", R"({"t":"ping","ts":{"b":[1,"x",null],"a":true}})"},
    ReadCase{"ping", R"({"t":"ping"})", R"({"t":"ping","ts":null})"},
    ReadCase{"pong", R"({"t":"pong","ts":"abc"})", R"({"t":"pong","ts":"abc"})"}));

// "screens" is dropped unless "list" is an array whose entries are objects with a numeric "i". A
// missing or null name reads as "Ekran". Non-string macs are kept as their JSON text: 1 becomes
// "1" and {"x":[1]} becomes its escaped text. privacyState's "ok" is true unless it is a real
// false, while "on" is false unless it is a real true.
INSTANTIATE_TEST_SUITE_P(HostReports, ReaderTest, ::testing::Values(
    ReadCase{"screens",
             R"({"t":"screens","cur":1,"list":[{"i":0,"name":"DP-1"},{"i":1,"name":"HDMI-1"}],"q":"saver",
                 "os":"macos","macs":["aa:bb:cc:dd:ee:ff"],"auto":true,"priv":true,"elev":true,"locked":true})",
             R"({"t":"screens","cur":1,"list":[{"i":0,"name":"DP-1"},{"i":1,"name":"HDMI-1"}],"q":"saver",
                 "os":"macos","macs":["aa:bb:cc:dd:ee:ff"],"auto":true,"priv":true,"elev":true,"locked":true})"},
    ReadCase{"screens", R"({"t":"screens","list":[]})",
             R"({"t":"screens","cur":0,"list":[],"q":"","os":"","macs":[],"auto":false,"priv":false,"elev":false,"locked":false})"},
    ReadCase{"screens", R"({"t":"screens","list":[{"i":0,"name":"A"},{"i":1.5}],"cur":1.5})",
             R"({"t":"screens","cur":1,"list":[{"i":0,"name":"A"},{"i":1,"name":"Ekran"}],"q":"","os":"","macs":[],
                 "auto":false,"priv":false,"elev":false,"locked":false})"},
    ReadCase{"screens", R"({"t":"screens","list":[{"i":0,"name":null}]})",
             R"({"t":"screens","cur":0,"list":[{"i":0,"name":"Ekran"}],"q":"","os":"","macs":[],
                 "auto":false,"priv":false,"elev":false,"locked":false})"},
    ReadCase{"screens", R"({"t":"screens","list":[],"macs":["a",1,2.5,null,true,{"x":[1]}]})",
             R"({"t":"screens","cur":0,"list":[],"q":"","os":"","macs":["a","1","2.5","null","true","{\"x\":[1]}"],
                 "auto":false,"priv":false,"elev":false,"locked":false})"},
    ReadCase{"screens", R"({"t":"screens","list":[],"auto":1,"priv":"true","elev":null,"locked":[true]})",
             R"({"t":"screens","cur":0,"list":[],"q":"","os":"","macs":[],"auto":false,"priv":false,"elev":false,"locked":false})"},
    ReadCase{"screens", R"({"t":"screens"})", nullptr},
    ReadCase{"screens", R"({"t":"screens","list":null})", nullptr},
    ReadCase{"screens", R"({"t":"screens","list":{"i":0}})", nullptr},
    ReadCase{"screens", R"({"t":"screens","list":[{"i":0},{"name":"B"}]})", nullptr},
    ReadCase{"screens", R"({"t":"screens","list":[{"i":"0"}]})", nullptr},
    ReadCase{"screens", R"({"t":"screens","list":[{"i":0,"name":5}]})", nullptr},
    ReadCase{"screens", R"({"t":"screens","list":[0]})", nullptr},
    ReadCase{"screens", R"({"t":"screens","list":[],"cur":"0"})", nullptr},
    ReadCase{"screens", R"({"t":"screens","list":[],"q":1})", nullptr},
    ReadCase{"screens", R"({"t":"screens","list":[],"os":false})", nullptr},
    ReadCase{"screens", R"({"t":"screens","list":[],"macs":"aa:bb"})", nullptr},
    ReadCase{"privacyState", R"({"t":"privacyState","on":true,"ok":true})", R"({"t":"privacyState","on":true,"ok":true})"},
    ReadCase{"privacyState", R"({"t":"privacyState","on":false,"ok":false})", R"({"t":"privacyState","on":false,"ok":false})"},
    ReadCase{"privacyState", R"({"t":"privacyState"})", R"({"t":"privacyState","on":false,"ok":true})"},
    ReadCase{"privacyState", R"({"t":"privacyState","on":1,"ok":0})", R"({"t":"privacyState","on":false,"ok":true})"},
    ReadCase{"privacyState", R"({"t":"privacyState","ok":null})", R"({"t":"privacyState","on":false,"ok":true})"},
    ReadCase{"restarting", R"({"t":"restarting","auto":true})", R"({"t":"restarting","auto":true})"},
    ReadCase{"restarting", R"({"t":"restarting","auto":"1"})", R"({"t":"restarting","auto":false})"},
    ReadCase{"notice", R"({"t":"notice","s":"Bilgisayar yeniden başlatılamadı"})", R"({"t":"notice","s":"Bilgisayar yeniden başlatılamadı"})"},
    ReadCase{"notice", R"({"t":"notice"})", R"({"t":"notice","s":""})"},
    ReadCase{"notice", R"({"t":"notice","s":5})", nullptr}));

// chat trims whitespace at both ends, including U+00A0 and U+2003, and drops what is left empty.
// sdp needs both strings and writes type before sdp, whatever the input order. fs saturates size
// at 9223372036854775807, clamps negatives to 0 and names an unnamed file "dosya". fe leaves out a
// non-numeric sent. fok turns a non-string err into "".
INSTANTIATE_TEST_SUITE_P(BothDirections, ReaderTest, ::testing::Values(
    ReadCase{"clip", R"({"t":"clip","s":" a\nb "})", R"({"t":"clip","s":" a\nb "})"},
    ReadCase{"clip", R"({"t":"clip"})", R"({"t":"clip","s":""})"},
    ReadCase{"clip", R"({"t":"clip","s":null})", R"({"t":"clip","s":""})"},
    ReadCase{"clip", R"({"t":"clip","s":["a"]})", nullptr},
    ReadCase{"clip", R"({"t":"clip","s":"a","more":true})", R"({"t":"clip","s":"a","more":true})"},
    ReadCase{"clip", R"({"t":"clip","s":"a","more":1})", R"({"t":"clip","s":"a"})"},
    ReadCase{"chat", R"({"t":"chat","s":"  merhaba  "})", R"({"t":"chat","s":"merhaba"})"},
    ReadCase{"chat", "{\"t\":\"chat\",\"s\":\"\\n\\t\u00a0selam\u2003\\r\"}", R"({"t":"chat","s":"selam"})"},
    ReadCase{"chat", R"({"t":"chat","s":"   "})", nullptr},
    ReadCase{"chat", R"({"t":"chat","s":""})", nullptr},
    ReadCase{"chat", R"({"t":"chat"})", nullptr},
    ReadCase{"chat", R"({"t":"chat","s":null})", nullptr},
    ReadCase{"chat", R"({"t":"chat","s":42})", nullptr},
    ReadCase{"sdp", R"({"t":"sdp","type":"offer","sdp":"v=0\r\n"})", R"({"t":"sdp","type":"offer","sdp":"v=0\r\n"})"},
    ReadCase{"sdp", R"({"t":"sdp","sdp":"v=0","type":"answer"})", R"({"t":"sdp","type":"answer","sdp":"v=0"})"},
    ReadCase{"sdp", R"({"t":"sdp","sdp":"v=0"})", nullptr},
    ReadCase{"sdp", R"({"t":"sdp","type":"offer"})", nullptr},
    ReadCase{"sdp", R"({"t":"sdp","type":"offer","sdp":null})", nullptr},
    ReadCase{"sdp", R"({"t":"sdp","type":1,"sdp":"v=0"})", nullptr},
    ReadCase{"fs", R"({"t":"fs","name":"rapor.pdf","size":5000000000})", R"({"t":"fs","name":"rapor.pdf","size":5000000000})"},
    ReadCase{"fs", R"({"t":"fs"})", R"({"t":"fs","name":"dosya","size":0})"},
    ReadCase{"fs", R"({"t":"fs","name":null,"size":10.9})", R"({"t":"fs","name":"dosya","size":10})"},
    ReadCase{"fs", R"({"t":"fs","size":1e300})", R"({"t":"fs","name":"dosya","size":9223372036854775807})"},
    ReadCase{"fs", R"({"t":"fs","size":18446744073709551615})", R"({"t":"fs","name":"dosya","size":9223372036854775807})"},
    // A file's messages are read as leniently as a receiver has always taken
    // them: a key of the wrong type counts as absent, the message still counts.
    ReadCase{"fs", R"({"t":"fs","name":7})", R"({"t":"fs","name":"dosya","size":0})"},
    ReadCase{"fs", R"({"t":"fs","name":"a","size":"10"})", R"({"t":"fs","name":"a","size":0})"},
    ReadCase{"fs", R"({"t":"fs","name":"a","size":-5})", R"({"t":"fs","name":"a","size":0})"},
    ReadCase{"fe", R"({"t":"fe","extra":[1]})", R"({"t":"fe"})"},
    ReadCase{"fe", R"({"t":"fe","sent":1200})", R"({"t":"fe","sent":1200})"},
    ReadCase{"fe", R"({"t":"fe","sent":"1200"})", R"({"t":"fe"})"},
    ReadCase{"fe", R"({"t":"fe","sent":-3})", R"({"t":"fe","sent":0})"},
    ReadCase{"fok", R"({"t":"fok","name":"a.txt","got":10,"size":12})", R"({"t":"fok","name":"a.txt","got":10,"size":12})"},
    ReadCase{"fok", R"({"t":"fok"})", R"({"t":"fok","name":"","got":0,"size":0})"},
    ReadCase{"fok", R"({"t":"fok","got":"10"})", R"({"t":"fok","name":"","got":0,"size":0})"},
    ReadCase{"fok", R"({"t":"fok","size":true})", R"({"t":"fok","name":"","got":0,"size":0})"},
    ReadCase{"fok", R"({"t":"fok","name":{}})", R"({"t":"fok","name":"","got":0,"size":0})"},
    ReadCase{"fok", R"({"t":"fok","name":"a","got":0,"size":9,"err":"disk full"})",
             R"({"t":"fok","name":"a","got":0,"size":9,"err":"disk full"})"},
    ReadCase{"fok", R"({"t":"fok","name":"a","err":1})", R"({"t":"fok","name":"a","got":0,"size":0,"err":""})"}));

// Scalars, arrays and an array holding an object are all valid JSON, so parseJson succeeds; every
// registered reader must still refuse them.
TEST(ControlReaders, RefuseValuesThatAreNotObjects) {
  for (const char* v : {"null", "true", "0", "1.5", "\"t\"", "[]", R"([{"t":"draw"}])"}) {
    for (const auto& [type, rewrite] : test::controlRewrites())
      EXPECT_FALSE(rewrite(*parseJson(v))) << type << " read " << v;
  }
}

TEST(ControlReaders, IgnoreTheirT) {
  // The receiver dispatches on "t"; a reader reads whatever it is handed.
  const auto read = Privacy::read(*parse(QStringLiteral(R"({"t":"mic","on":true})")));
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->on);
}

// Each record must come back equal to itself from its own toJson. Fields left at their defaults,
// such as auto, priv and locked here, must round-trip too.
TEST(ControlReaders, EveryRecordReadsBackWhatItsWriterWrote) {
  Screens screens;
  screens.current = 1;
  screens.list = {{0, QStringLiteral("Ekran 1")}, {1, QStringLiteral("Ekran 2")}};
  screens.quality = QStringLiteral("balanced");
  screens.os = QString::fromLatin1(kHostOs);
  screens.macs = {QStringLiteral("aa:bb:cc:dd:ee:ff")};
  screens.elevated = true;
  // kHostOs is a Latin-1 C string, so it is converted with fromLatin1.
  EXPECT_EQ(Screens::read(screens.toJson()), screens);

  // Fields in writer order: id, pts, c, w, end.
  const Draw draw{7, {0.0, 0.25, 1.0, 0.5}, 0x00FF00, 5.0, true};
  EXPECT_EQ(Draw::read(draw.toJson()), draw);
  // got 1048576 and size 1048577: a count one short of the size must come back as it was, not be
  // adjusted.
  const FileOk ok{QStringLiteral("ağaç.png"), 1 << 20, (1 << 20) + 1};
  EXPECT_EQ(FileOk::read(ok.toJson()), ok);
  // 5000000000 does not fit in 32 bits, so this checks that the count stays 64-bit through write
  // and read.
  const FileWritten written{QStringLiteral("ağaç.png"), 5000000000};
  EXPECT_EQ(FileWritten::read(written.toJson()), written);
  // How far a disk has got counts only when it says which file and how far.
  for (const char* bad : {R"({"t":"fw"})", R"({"t":"fw","name":"a"})", R"({"t":"fw","got":3})",
                          R"({"t":"fw","name":7,"got":3})", R"({"t":"fw","name":"a","got":"3"})",
                          R"({"t":"fw","name":"a","got":-1})"})
    EXPECT_EQ(FileWritten::read(Json::parse(bad)), std::nullopt) << bad;
  // Ping carries an arbitrary JSON value; the integer 1 and the real 2.5 must come back as the
  // same kinds.
  const Ping ping{Json::parse(R"({"n":[1,2.5,"x"]})")};
  EXPECT_EQ(Ping::read(ping.toJson()), ping);
}

// ---------------------------------------------------------------- writers

struct WriteCase {
  // Becomes the gtest parameter name through the lambda at the end of the instantiation, so it
  // must be unique and made only of letters, digits or underscores.
  const char* name;
  // Built when the suite is instantiated, so a writer that throws fails before any test runs.
  Json message;
  const char* wire;
};

class WriterTest : public ::testing::TestWithParam<WriteCase> {};

// An exact string match: keys must come in this order, and reals such as w must be written as 5.0,
// not 5.
TEST_P(WriterTest, WritesKeysInOrderWithTheirJsonKinds) { EXPECT_EQ(text(GetParam().message), GetParam().wire); }

// Colours go out as decimal integers: 0x3B30FF is written as 3879167. A writer leaves out keys
// that have no value, such as fe's sent and fok's err, but Pong{} writes ts as null.
INSTANTIATE_TEST_SUITE_P(
    All, WriterTest,
    ::testing::Values(
        WriteCase{"draw", Draw{1, {0.5, 0.25, 1.0, 0.0}, 0x3B30FF, 5.0, false}.toJson(),
                  R"({"t":"draw","id":1,"pts":[0.5,0.25,1.0,0.0],"c":3879167,"w":5.0,"end":false})"},
        WriteCase{"drawEnd", Draw{2, {}, Draw::kDefaultColor, Draw::kWidth, true}.toJson(),
                  R"({"t":"draw","id":2,"pts":[],"c":16726832,"w":5.0,"end":true})"},
        WriteCase{"drawClear", DrawClear{}.toJson(), R"({"t":"drawClear"})"},
        WriteCase{"privacy", Privacy{true}.toJson(), R"({"t":"privacy","on":true})"},
        WriteCase{"restart", Restart{}.toJson(), R"({"t":"restart"})"},
        WriteCase{"scr", SelectScreen{1}.toJson(), R"({"t":"scr","i":1})"},
        WriteCase{"q", Quality{QStringLiteral("balanced")}.toJson(), R"({"t":"q","m":"balanced"})"},
        WriteCase{"mic", Mic{false}.toJson(), R"({"t":"mic","on":false})"},
        WriteCase{"ping", Ping{7}.toJson(), R"({"t":"ping","ts":7})"},
        WriteCase{"pong", Pong{Json::parse(R"({"a":[1.0]})")}.toJson(), R"({"t":"pong","ts":{"a":[1.0]}})"},
        WriteCase{"pongWithoutTs", Pong{}.toJson(), R"({"t":"pong","ts":null})"},
        WriteCase{"screens",
                  Screens{0, {{0, QStringLiteral("DP-1")}}, QStringLiteral("speed"), QStringLiteral("macos"),
                          {QStringLiteral("aa:bb:cc:dd:ee:ff"), QStringLiteral("11:22:33:44:55:66")}, true, false, true,
                          false}
                      .toJson(),
                  R"({"t":"screens","cur":0,"list":[{"i":0,"name":"DP-1"}],"q":"speed","os":"macos",)"
                  R"("macs":["aa:bb:cc:dd:ee:ff","11:22:33:44:55:66"],"auto":true,"priv":false,"elev":true,"locked":false})"},
        WriteCase{"privacyState", PrivacyState{false, false}.toJson(), R"({"t":"privacyState","on":false,"ok":false})"},
        WriteCase{"restarting", Restarting{true}.toJson(), R"({"t":"restarting","auto":true})"},
        WriteCase{"notice", Notice{Notice::restartFailed()}.toJson(),
                  R"x({"t":"notice","s":"Bilgisayar yeniden başlatılamadı (izin gerekebilir)"})x"},
        WriteCase{"clip", Clip{QStringLiteral("a\"b\\c\n")}.toJson(), R"({"t":"clip","s":"a\"b\\c\n"})"},
        WriteCase{"chat", Chat{QStringLiteral("Günaydın 😀")}.toJson(), R"({"t":"chat","s":"Günaydın 😀"})"},
        WriteCase{"sdp", Sdp{QStringLiteral("answer"), QStringLiteral("v=0\r\n")}.toJson(),
                  R"({"t":"sdp","type":"answer","sdp":"v=0\r\n"})"},
        WriteCase{"fs", FileStart{QStringLiteral("rapor.pdf"), 5000000000}.toJson(),
                  R"({"t":"fs","name":"rapor.pdf","size":5000000000})"},
        WriteCase{"fe", FileEnd{}.toJson(), R"({"t":"fe"})"},
        WriteCase{"feSent", FileEnd{12}.toJson(), R"({"t":"fe","sent":12})"},
        WriteCase{"fok", FileOk{QStringLiteral("rapor.pdf"), 10, 12}.toJson(),
                  R"({"t":"fok","name":"rapor.pdf","got":10,"size":12})"},
        WriteCase{"fokFailed", FileOk{QStringLiteral("a"), 0, 12, QStringLiteral("full")}.toJson(),
                  R"({"t":"fok","name":"a","got":0,"size":12,"err":"full"})"},
        WriteCase{"fw", FileWritten{QStringLiteral("rapor.pdf"), 1048576}.toJson(),
                  R"({"t":"fw","name":"rapor.pdf","got":1048576})"}),
    [](const auto& info) { return std::string(info.param.name); });

// Fixed user-facing texts; unlockCaptureFailed appends its reason after ": ".
TEST(ControlWriters, NoticeTexts) {
  EXPECT_EQ(Notice::elevatedOnly(),
            QStringLiteral("Bu işlem yalnızca güvenilir cihazla veya gözetimsiz erişim parolasıyla bağlanınca kullanılabilir."));
  EXPECT_EQ(Notice::unlockCaptureFailed(QStringLiteral("X hatası")),
            QStringLiteral("Kilit açıldı ama ekran paylaşılamadı: X hatası"));
}

TEST(ControlWriters, EncodeIsUtf8TextThatParsesBack) {
  const Json chat = Chat{QStringLiteral("ğüşıöç İ 😀")}.toJson();
  const QString wire = encode(chat);
  EXPECT_EQ(wire, QStringLiteral(R"({"t":"chat","s":"ğüşıöç İ 😀"})"));
  // Reading the wire back gives the same text, so nothing is lost between encode and parse.
  EXPECT_EQ(Chat::read(*parse(wire))->s, QStringLiteral("ğüşıöç İ 😀"));
}

// ---------------------------------------------------------------- framing

TEST(ControlParse, RefusesTextThatIsNotAJsonObject) {
  // Refused inputs cover empty and truncated text, a trailing comma, single quotes, invalid UTF-8,
  // a lone surrogate escape, any top-level value that is not an object, NaN and Infinity, numbers
  // beyond double range and two objects in a row.
  for (const char* bad : {"", " ", "{", "}", "hello", R"({"t":"mm",})", R"({"t":)", "{'t':'mm'}", "\xff\xfe{}",
                          R"({"s":"\ud800"})", "null", "true", "12", R"("mm")", "[]", R"([{"t":"mm"}])",
                          R"({"x":NaN})", R"({"x":nan})", R"({"x":Infinity})", R"({"x":-Infinity})", R"({"x":1e999})",
                          R"({"x":-1e999})", R"({"t":"mm"} {"t":"mm"})"})
    EXPECT_FALSE(parse(std::string_view(bad))) << bad;
}

TEST(ControlParse, KeepsEveryKeyInItsOrder) {
  // Input messages and everything on "mv" reach the injector unchanged, extra keys and all.
  const char* wire = R"({"t":"mm","y":0.25,"x":0.5,"extra":{"b":[1,2],"a":null},"z":"ş"})";
  // Messages of types with no reader go on as parsed, so parse itself must keep every key.
  const auto message = parse(QString::fromUtf8(wire));
  ASSERT_TRUE(message);
  // Byte-for-byte equal: "y" stays before "x" and the nested extra object keeps its own order.
  EXPECT_EQ(text(*message), wire);
  EXPECT_EQ(typeOf(*message), QStringLiteral("mm"));
}

TEST(ControlParse, TypeOf) {
  // typeOf returns the empty QString whenever "t" is missing, is not a string, or the value is not
  // an object.
  EXPECT_EQ(typeOf(*parseJson(R"({"t":"draw"})")), QStringLiteral("draw"));
  EXPECT_EQ(typeOf(*parseJson(R"({"x":1})")), QString());
  EXPECT_EQ(typeOf(*parseJson(R"({"t":5})")), QString());
  EXPECT_EQ(typeOf(*parseJson(R"({"t":null})")), QString());
  EXPECT_EQ(typeOf(*parseJson(R"(["t"])")), QString());
}

// Wraps bottom in levels objects: nested(2, "1") is {"a":{"a":1}}.
std::string nested(int levels, const std::string& bottom) {
  std::string s;
  for (int i = 0; i < levels; ++i) s += R"({"a":)";
  s += bottom;
  for (int i = 0; i < levels; ++i) s += "}";
  return s;
}

TEST(ControlParse, RefusesMessagesNestedTooDeep) {
  // kMaxDepth levels of containers, the message itself counted, pass.
  EXPECT_TRUE(parse(nested(kMaxDepth, "1")));
  EXPECT_TRUE(parse(nested(kMaxDepth - 1, "[]")));
  EXPECT_FALSE(parse(nested(kMaxDepth, "[]")));
  EXPECT_FALSE(parse(nested(kMaxDepth + 1, "1")));
  // Deep enough to overflow the stack of a recursive copy.
  const std::string deep = R"({"t":"ping","ts":)" + std::string(1 << 20, '[') + std::string(1 << 20, ']') + "}";
  EXPECT_FALSE(parse(deep));
  // An unclosed run of openers must also be refused, not read level by level until the stack runs
  // out.
  const std::string unclosed = R"({"t":"ping","ts":)" + std::string(1 << 20, '{');
  EXPECT_FALSE(parse(unclosed));
}

TEST(ControlParse, MegabyteStrings) {
  // 1048576 copies of a two-byte UTF-8 character, about 2 MiB on the wire.
  const QString big(1 << 20, QChar(u'ş'));
  const auto clip = parse(encode(Clip{big}.toJson()));
  ASSERT_TRUE(clip);
  // Clip keeps the whole text.
  EXPECT_EQ(Clip::read(*clip)->text, big);

  const auto chat = Chat::read(*parse(encode(Chat{big}.toJson())));
  ASSERT_TRUE(chat);
  // Chat keeps the whole text in s; only logText shortens it, to Chat::kLogLimit units.
  EXPECT_EQ(chat->s.size(), big.size());
  EXPECT_EQ(chat->logText(), big.left(Chat::kLogLimit));

  const std::string key(1 << 20, 'k');
  // The 1 MiB key appears both as a screen name and as an unknown top-level key, which
  // Screens::read must skip.
  const auto screens = parse(R"({"t":"screens","list":[{"i":0,"name":")" + key + R"("}],")" + key + R"(":1})");
  ASSERT_TRUE(screens);
  EXPECT_EQ(Screens::read(*screens)->list.at(0).name.size(), 1 << 20);
}

// ---------------------------------------------------------------- clipboard texts in parts

// A text one message carries goes as it always did; a longer one in parts that
// each fit one message and that join back to the text, whatever it holds.
TEST(ClipParts, SplitIntoMessagesThatFitAndJoinBack) {
  // One emoji: two UTF-16 units, a high surrogate and then a low one.
  const QString pair = QStringLiteral("\U0001F600");
  // Cases: the most one message still carries, characters JSON must escape so the wire is much
  // longer than the text, three-byte UTF-8 characters, pairs shifted by a leading "a" so that cuts
  // fall between units, and exactly Clip::kJoinLimit characters.
  const struct {
    const char* name;
    QString text;
    bool oneMessage;
  } cases[] = {
      {"short", QStringLiteral("kısa"), true},
      {"as long as one message carries", QString(65536 - 20, QLatin1Char('a')), true},
      {"escaped characters", QString(200000, QChar(1)), false},
      {"three-byte characters", QString(500000, QChar(0x20AC)), false},
      {"pairs across every cut", QString(1, QLatin1Char('a')) + pair.repeated(300000), false},
      {"as long as may go", QString(Clip::kJoinLimit, QLatin1Char('z')), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty list means the text is too long to send at all.
    const std::vector<Json> messages = Clip::messagesFor(c.text);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.size() == 1, c.oneMessage);
    // A fresh joiner for each case, so no part of one case leaks into the next.
    ClipJoiner joiner;
    std::optional<QString> joined;
    for (size_t i = 0; i < messages.size(); ++i) {
      const QString text = encode(messages[i]);
      // Each encoded part must fit one data-channel message as UTF-8 bytes, not as UTF-16 units.
      EXPECT_LE(text.toUtf8().size(), rtc::DataChannel::kMaxMessageSize);
      const auto read = Clip::read(*parse(text));
      ASSERT_TRUE(read);
      // more is true on every part but the last, and that is how the joiner knows the text has
      // ended.
      EXPECT_EQ(read->more, i + 1 < messages.size());
      EXPECT_FALSE(read->text.isEmpty());
      // A trailing high surrogate would mean an emoji was split across two parts.
      EXPECT_FALSE(read->text.back().isHighSurrogate()) << "a pair is never cut";
      // add returns nothing until the final part, then the whole text.
      joined = joiner.add(*read);
      EXPECT_EQ(joined.has_value(), i + 1 == messages.size());
    }
    EXPECT_EQ(joined, c.text);
  }
  // One character past Clip::kJoinLimit gives no messages at all.
  EXPECT_TRUE(Clip::messagesFor(QString(Clip::kJoinLimit + 1, QLatin1Char('z'))).empty()) << "too long to go";
}

// A peer that sends parts without end: the joiner drops the text once it is
// longer than may go, and the next text arrives as it should.
TEST(ClipParts, ATextTooLongIsDroppedAndTheNextOneArrives) {
  ClipJoiner joiner;
  const QString part(1024 * 1024, QLatin1Char('p'));
  // Six parts of 1048576 units each; the test relies on them together passing the join limit, so
  // each add returns nothing.
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(joiner.add(Clip{part, true}));
  // The final part of a text that was dropped still returns nothing instead of a truncated text.
  EXPECT_FALSE(joiner.add(Clip{QStringLiteral("son"), false})) << "dropped whole";
  // After that end the joiner starts afresh, so a one-part text comes back at once.
  EXPECT_EQ(joiner.add(Clip{QStringLiteral("yeni"), false}), QStringLiteral("yeni"));
  EXPECT_FALSE(joiner.add(Clip{QStringLiteral("ya"), true}));
  // Two parts join to "yarım", so the reset did not leave any state behind.
  EXPECT_EQ(joiner.add(Clip{QStringLiteral("rım"), false}), QStringLiteral("yarım"));
}

// ---------------------------------------------------------------- chat line length

TEST(ChatLogText, KeepsTheFirst4000Utf16CodeUnits) {
  // 5000 units are cut to 4000, while exactly 4000 stay whole.
  EXPECT_EQ(Chat{QString(5000, u'a')}.logText(), QString(4000, u'a'));
  EXPECT_EQ(Chat{QString(4000, u'a')}.logText(), QString(4000, u'a'));
  EXPECT_EQ(Chat{QStringLiteral("kısa")}.logText(), QStringLiteral("kısa"));
  // Counted in UTF-16 code units: 2500 emoji are 5000 units, 2000 of them kept.
  QString emoji;
  // 2500 emoji are 5000 units; 4000 is even, so left(4000) ends between two pairs and keeps 2000
  // emoji.
  for (int i = 0; i < 2500; ++i) emoji += QStringLiteral("😀");
  EXPECT_EQ(Chat{emoji}.logText(), emoji.left(4000));
}

TEST(ChatLogText, DoesNotSplitASurrogatePair) {
  // 3999 units and an emoji: the cut at 4000 would fall inside the emoji.
  const QString s = QString(3999, u'a') + QStringLiteral("😀") + QStringLiteral("b");
  // 3999 + 2 = 4001 units pass the limit, so the whole emoji goes and 3999 remain.
  EXPECT_EQ(Chat{s}.logText(), QString(3999, u'a'));
  const QString whole = QString(3998, u'a') + QStringLiteral("😀") + QStringLiteral("b");
  // 3998 + 2 = 4000 units fit exactly: the emoji stays and only "b" is cut.
  EXPECT_EQ(Chat{whole}.logText(), QString(3998, u'a') + QStringLiteral("😀"));
}

}  // namespace
}  // namespace kelo

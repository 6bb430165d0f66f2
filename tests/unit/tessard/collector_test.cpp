// The collector: line cutting and the sorting of card lines, for byte streams split in every way.
#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <unistd.h>
#include <string>
#include <utility>
#include <vector>

#include "tessard/core/at_stream.h"
#include "tessard/core/at_tables.h"
#include "tessard/core/at_transport.h"
#include "tessard/core/daemon_state.h"

namespace {

using chunks = std::vector<std::string>;

// Every way the tests split a stream: whole, byte by byte, and each cut into two.
std::vector<chunks> splits(const std::string &stream)
{
    std::vector<chunks> out;
    // Entry 1 must stay the byte-by-byte split, because a later test takes it as
    // splits(answer)[1]. A stream of n bytes gives n + 1 entries: "OK\r" gives the whole, the
    // three single bytes, and the cuts after O and after K.
    out.push_back({stream});
    chunks bytes;
    for (char c : stream)
        bytes.emplace_back(1, c);
    out.push_back(bytes);
    // Starting at 1 and stopping before the size keeps both halves non-empty.
    for (std::size_t cut = 1; cut < stream.size(); ++cut)
        out.push_back({stream.substr(0, cut), stream.substr(cut)});
    return out;
}

// Puts each chunk in brackets with CR and LF spelled out, so a failure message tells where the
// stream was cut: {"OK\r", "\n"} prints as [OK\r][\n].
std::string show(const chunks &c)
{
    std::string out;
    for (const std::string &part : c) {
        out += '[';
        for (char ch : part)
            out += ch == '\r' ? std::string("\\r") : ch == '\n' ? std::string("\\n") : std::string(1, ch);
        out += ']';
    }
    return out;
}

void feed(ats_report_stream &s, const std::string &chunk)
{
    // Room is made before the append, in that order for each chunk. A failed ASSERT here returns
    // from feed alone; the calling test goes on.
    ASSERT_TRUE(ats_stream_make_room(s));
    ats_stream_append(s, chunk.data(), chunk.size());
}

TEST(LineCutter, LinesComeOutTheSameHoweverTheBytesArrive)
{
    struct row {
        const char *name;
        std::string stream;
        std::vector<std::string> lines;
        std::string waiting; // left in the accumulator
    };
    // Streams with NUL bytes are built with an explicit length, since a string made from a plain
    // literal would end at the first NUL. "O\0K\r\n" is 5 bytes and must come out as OK. An empty
    // line yields no line at all, so "\r\nOK\r\n" gives one result.
    const row rows[] = {
        {"final result after an empty line", "\r\nOK\r\n", {"OK"}, ""},
        {"data then result", "+CSQ: 20,99\r\n\r\nOK\r\n", {"+CSQ: 20,99", "OK"}, ""},
        {"a lone CR is dropped", "AB\rCD\r\n", {"ABCD"}, ""},
        {"an LF inside a line stays", "A\nB\r\n", {"A\nB"}, ""},
        {"CR CR LF ends one line", "X\r\r\nY\r\n", {"X", "Y"}, ""},
        {"an unfinished line waits", "+CMTI: \"SM\",1\r\nRI", {"+CMTI: \"SM\",1"}, "RI"},
        {"a trailing CR waits", "RING\r", {}, "RING"},
        {"NUL bytes vanish", std::string("O\0K\r\n", 5), {"OK"}, ""},
        {"a NUL before the line end keeps what follows", std::string("+NUL: 1\0\r\nOK\r\n", 14),
         {"+NUL: 1", "OK"}, ""},
        {"NUL bytes around a held line", std::string("\0RI\0NG\0", 7), {}, "RING"},
    };
    for (const row &r : rows) {
        for (const chunks &parts : splits(r.stream)) {
            ats_report_stream s{};
            ats_stream_clear(s);
            // The cutter lives across all parts of one split because it holds the unfinished line
            // between calls. A fresh one for each split keeps leftovers such as RING out of the
            // next.
            ats_line_cutter cut;
            std::vector<std::string> got;
            char line[ATS_LINE_MAX + 1];
            for (const std::string &part : parts) {
                feed(s, part);
                int n;
                // One chunk can end several lines, so cutting goes on until the result is
                // negative, which means that no complete line is left. The result is the line's
                // length, and building the string from it would expose a NUL left inside the line.
                while ((n = ats_cut_line(s, cut, line)) >= 0)
                    got.emplace_back(line, static_cast<std::size_t>(n));
            }
            EXPECT_EQ(got, r.lines) << r.name << " " << show(parts);
            EXPECT_EQ(std::string(cut.acc, cut.len), r.waiting) << r.name << " " << show(parts);
        }
    }
}

// A line of 3000 characters passes the line buffer's limit long before its end arrives. It must
// still come out as one line, with ATS_LINE_MAX characters, once CR LF is seen.
TEST(LineCutter, LongLinesAreCutAt2047Characters)
{
    ats_report_stream s{};
    ats_stream_clear(s);
    ats_line_cutter cut;
    char line[ATS_LINE_MAX + 1];
    const std::string body(3000, 'x');
    std::size_t sent = 0;
    int n = -1;
    while (sent < body.size()) {
        // No piece is larger than ATS_CHUNK_MAX, and the cut after each piece moves its bytes out
        // of the ring, so the next feed finds room.
        const std::string chunk = body.substr(sent, ATS_CHUNK_MAX);
        feed(s, chunk);
        sent += chunk.size();
        // Reaching the limit does not end a line: the result stays -1 until the line end comes.
        EXPECT_EQ(ats_cut_line(s, cut, line), -1);
    }
    feed(s, "\r\n");
    n = ats_cut_line(s, cut, line);
    EXPECT_EQ(n, static_cast<int>(ATS_LINE_MAX));
    EXPECT_EQ(std::string(line), std::string(ATS_LINE_MAX, 'x'));
}

// The collector on the AT port's ring, with the reports it hands on recorded.
std::vector<std::pair<int32_t, std::string>> g_reports;

int record_report(const char *line, int32_t id, int32_t *status)
{
    // The line is copied into a string, so the record does not depend on the caller's buffer.
    // Records keep the order of arrival, which the tests compare along with the ids.
    g_reports.emplace_back(id, line);
    *status = 1;
    return 0;
}

// These tests work on the global ring g_st_tty_report_stream and the global g_reports, so each
// starts from a reset. Table tests also call SetUp themselves before a row or split, since gtest
// calls it just once per test.
class Collector : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ats_transport_reset();
        ats_set_report_handler(record_report);
        g_reports.clear();
    }
    void TearDown() override { ats_set_report_handler(nullptr); }

    static ats_cmd_msg command(const char *match)
    {
        ats_cmd_msg msg;
        ats_cmd_msg_init(msg, "AT", match, 3);
        ats_copy_match(msg);
        // The response text must start empty, because data lines are appended to what is already
        // there.
        std::memset(msg.rsp.text, 0, sizeof msg.rsp.text);
        return msg;
    }
};

TEST_F(Collector, SortsDataFinalResultsAndReports)
{
    using reports = std::vector<std::pair<int32_t, std::string>>;
    // The match text decides which lines belong to the answer: with +CSQ, the line "+CSQ: 17,99"
    // is data while "^RSSI:15" goes to the report handler.
    struct row {
        const char *name;
        const char *match;
        std::string stream;
        int32_t status;
        std::string text;
        reports dispatched;
    };
    // Data lines are joined with nothing between them, so "line one" and "line two" give "line
    // oneline two"; the +CMGR row keeps CR LF between its lines. Result words count as a result
    // just when they make up the line: the OK in "OK NET" or TOKEN and the ERROR in ERRORS must
    // not end the command.
    const row rows[] = {
        {"data then OK", "+CPMS", "\r\n+CPMS: \"SM\",1,20\r\n\r\nOK\r\n", ATS_RSP_OK,
         "+CPMS: \"SM\",1,20", {}},
        {"CME error keeps its line", "+CPIN", "\r\n+CME ERROR: 10\r\n", ATS_RSP_CME_ERROR,
         "+CME ERROR: 10", {}},
        {"CMS error keeps its line", "+CMGS", "\r\n+CMS ERROR: 500\r\n", ATS_RSP_CMS_ERROR,
         "+CMS ERROR: 500", {}},
        {"plain error", "+CLIP", "\r\nERROR\r\n", ATS_RSP_ERROR, "", {}},
        {"no carrier", "ATD", "\r\nNO CARRIER\r\n", ATS_RSP_NO_CARRIER, "", {}},
        {"no answer", "ATD", "\r\nNO ANSWER\r\n", ATS_RSP_NO_ANSWER, "", {}},
        {"not supported", "+X", "\r\nCOMMAND NOT SUPPORT\r\n", ATS_RSP_NOT_SUPPORTED, "", {}},
        {"too many parameters", "+X", "\r\nTOO MANY PARAMETERS\r\n", ATS_RSP_TOO_MANY_PARAMS,
         "", {}},
        {"a data line holding OK is data", "+COPS", "\r\n+COPS: 0,0,\"OK NET\"\r\n\r\nOK\r\n",
         ATS_RSP_OK, "+COPS: 0,0,\"OK NET\"", {}},
        {"report between data and result", "+CSQ",
         "\r\n+CSQ: 17,99\r\n\r\n^RSSI:15\r\n\r\nOK\r\n", ATS_RSP_OK, "+CSQ: 17,99",
         {{ATS_REP_RSSI, "^RSSI:15"}}},
        {"data lines back to back", "+X", "\r\nline one\r\nline two\r\nOK\r\n", ATS_RSP_OK,
         "line oneline two", {}},
        {"message listing lines carry CR LF", "+CMGR",
         "\r\n+CMGR: 0,,23\r\n0791132600\r\n\r\nOK\r\n", ATS_RSP_OK,
         "+CMGR: 0,,23\r\n0791132600", {}},
        {"prompt and unknown + lines are dropped", "+X",
         "\r\n> \r\n+FOO: 1\r\nOK\r\n", ATS_RSP_OK, "", {}},
        {"a NUL inside the data keeps the final result", "+NUL",
         std::string("\r\n+NUL: 1\0\r\n\r\nOK\r\n", 18), ATS_RSP_OK, "+NUL: 1", {}},
        {"reports holding result texts are reports", "+CSQ",
         "\r\n+CUSD: 0,\"TOKEN\",15\r\n\r\n^MODE:5,ERRORS\r\n"
         "\r\n+CLIP: \"5551234\",129,,,\"BOOKER\"\r\n\r\n+CSQ: 20,99\r\n\r\nOK\r\n",
         ATS_RSP_OK, "+CSQ: 20,99",
         {{ATS_REP_CUSD, "+CUSD: 0,\"TOKEN\",15"},
          {ATS_REP_MODE, "^MODE:5,ERRORS"},
          {ATS_REP_CLIP, "+CLIP: \"5551234\",129,,,\"BOOKER\""}}},
        {"RING and +CMTI are reports", "+X", "\r\nRING\r\n\r\n+CMTI: \"SM\",3\r\n\r\nOK\r\n",
         ATS_RSP_OK, "", {{ATS_REP_RING, "RING"}, {ATS_REP_CMTI, "+CMTI: \"SM\",3"}}},
    };
    for (const row &r : rows) {
        for (const chunks &parts : splits(r.stream)) {
            // Every split needs an empty ring and an empty report list, or the reports of one
            // split would be counted in the next.
            SetUp();
            ats_cmd_msg msg = command(r.match);
            int finished = 0;
            for (std::size_t i = 0; i < parts.size(); ++i) {
                feed(g_st_tty_report_stream, parts[i]);
                // The collector is called after each chunk, as bytes would arrive. A return of 0
                // means the final result was seen; other values mean the answer is not complete
                // yet.
                if (ats_collect_lines(&msg) == 0)
                    ++finished;
            }
            // Exactly one: 0 would mean the result was missed at some cut, 2 that one answer ended
            // twice.
            EXPECT_EQ(finished, 1) << r.name << " " << show(parts);
            EXPECT_EQ(msg.rsp.status, r.status) << r.name << " " << show(parts);
            EXPECT_EQ(std::string(msg.rsp.text), r.text) << r.name << " " << show(parts);
            EXPECT_EQ(g_reports, r.dispatched) << r.name << " " << show(parts);
        }
    }
}

TEST_F(Collector, LinesAfterTheFinalResultWaitForTheNextCommand)
{
    ats_cmd_msg first = command("+CSQ");
    // Both answers arrive in one chunk. Collecting must stop at the first OK and leave the rest in
    // the ring, or the second command would lose its data.
    feed(g_st_tty_report_stream, "\r\nOK\r\n\r\n+CGMI: ACME\r\n\r\nOK\r\n");
    EXPECT_EQ(ats_collect_lines(&first), 0);
    ats_cmd_msg second = command("+CGMI");
    EXPECT_EQ(ats_collect_lines(&second), 0);
    EXPECT_STREQ(second.rsp.text, "+CGMI: ACME");
}

TEST_F(Collector, LineHeldFromBeforeACommandEndsOnItsOwn)
{
    using reports = std::vector<std::pair<int32_t, std::string>>;
    // The two inputs differ in where the bytes are when the command starts: "^RSS" has been taken
    // from the ring and is held as an unfinished line, while "I:7" still lies in the ring. Both
    // parts must join into the one report "^RSSI:7".
    struct row {
        const char *name;
        std::string sorted;   // came before the command and was sorted
        std::string unsorted; // came before the command, still in the ring
        reports dispatched;   // by the time the answer is complete
    };
    // The row with "\r\nOK" shows why a held line may not run into the answer: the answer's
    // leading CR LF would complete it, and the old OK would end the new command before its data
    // came. In the 10 kB row the held characters would turn up as data in the response text.
    const row rows[] = {
        {"10 kB without a line end", std::string(10000, 'x'), "", {}},
        {"a report without its line end", "\r\n^RSSI:7", "", {{ATS_REP_RSSI, "^RSSI:7"}}},
        {"its rest still in the ring", "\r\n^RSS", "I:7", {{ATS_REP_RSSI, "^RSSI:7"}}},
        {"a line ended by a CR alone", "\r\nRING\r", "", {{ATS_REP_RING, "RING"}}},
        {"a final result without its line end", "\r\nOK", "", {}},
        {"nothing held", "\r\n^RSSI:3\r\n", "", {{ATS_REP_RSSI, "^RSSI:3"}}},
    };
    const std::string answer = "\r\n+CSQ: 20,99\r\n\r\nOK\r\n";
    for (const row &r : rows) {
        SetUp();
        for (std::size_t at = 0; at < r.sorted.size(); at += ATS_CHUNK_MAX) {
            feed(g_st_tty_report_stream, r.sorted.substr(at, ATS_CHUNK_MAX));
            (void)ats_sort_waiting_lines();
        }
        if (!r.unsorted.empty())
            feed(g_st_tty_report_stream, r.unsorted);
        // This must come after the old bytes are in place and before the answer is fed, since it
        // marks where the old line stops and the answer begins.
        ats_begin_command();
        ats_cmd_msg msg = command("+CSQ");
        // The answer comes twice for each row, first whole and then byte by byte, with no reset
        // between. The first pass meets the held line; the second shows that nothing of it is
        // left.
        for (const chunks &parts : {chunks{answer}, splits(answer)[1]}) {
            // Collecting writes status and text into the message, so each pass works on a fresh
            // copy.
            ats_cmd_msg m = msg;
            int finished = 0;
            for (const std::string &part : parts) {
                feed(g_st_tty_report_stream, part);
                if (ats_collect_lines(&m) == 0)
                    ++finished;
            }
            EXPECT_EQ(finished, 1) << r.name << " " << show(parts);
            EXPECT_EQ(m.rsp.status, ATS_RSP_OK) << r.name << " " << show(parts);
            EXPECT_STREQ(m.rsp.text, "+CSQ: 20,99") << r.name << " " << show(parts);
        }
        // Compared after both passes, so a held report handed on twice would show up here.
        EXPECT_EQ(g_reports, r.dispatched) << r.name;
    }
}

TEST_F(Collector, LineHeldFromBeforeACommandTakesWhatThePortHoldsAlready)
{
    // The daemon has read the start of a 10 kB line without end when a
    // request comes; the rest has reached the port but is not read yet.
    int port[2];
    // The socket pair plays the card's port: the daemon side reads port[0] through g_card_fd, and
    // the test writes to port[1] as the card.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, port), 0);
    const int saved = g_card_fd;
    g_card_fd = port[0];
    feed(g_st_tty_report_stream, std::string(ATS_CHUNK_MAX, 'x'));
    (void)ats_sort_waiting_lines();
    const std::string rest(10000 - ATS_CHUNK_MAX, 'x');
    // Nothing reads the socket at this point, so the whole rest must fit in the socket's buffer.
    ASSERT_EQ(write(port[1], rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    // The rest of the long line is written before this call and the answer after it. The call has
    // to take what already waits at the port, or those x characters would be read as data of +CSQ.
    ats_begin_command();
    const std::string answer = "\r\n+CSQ: 20,99\r\n\r\nOK\r\n";
    ASSERT_EQ(write(port[1], answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
    ats_cmd_msg msg = command("+CSQ");
    int err = 0;
    // Unlike ats_collect_lines, which is given bytes already in the ring, this call has to fetch
    // them from g_card_fd itself.
    EXPECT_EQ(ats_wait_response(&msg, &err), 0);
    EXPECT_EQ(msg.rsp.status, ATS_RSP_OK);
    EXPECT_STREQ(msg.rsp.text, "+CSQ: 20,99");
    g_card_fd = saved;
    close(port[0]);
    close(port[1]);
}

TEST_F(Collector, EchoOfTheCommandJustWrittenIsDropped)
{
    int port[2];
    ASSERT_EQ(pipe(port), 0);
    const int saved = g_card_fd;
    // The pipe gives ats_write_cmd somewhere to write. Nobody reads it: the card's answer is put
    // in the ring by hand.
    g_card_fd = port[1];
    struct row {
        const char *cmd;
        const char *match;
        std::string stream;
        std::string text;
    };
    // The echo ends in CR CR LF, which counts as one line end. In the ATI row the command line
    // comes twice and both are dropped, so an echo is not limited to the first line. "AT+CGMI=1"
    // is longer than the command written and stays as data.
    const row rows[] = {
        {"AT+CSQ", "+CSQ", "AT+CSQ\r\r\n+CSQ: 20,99\r\n\r\nOK\r\n", "+CSQ: 20,99"},
        {"ATI", "Model", "ATI\r\r\nModel: E1750\r\nATI\r\nOK\r\n", "Model: E1750"},
        // Only the exact command line is an echo.
        {"AT+CGMI", "CGMI", "AT+CGMI=1\r\r\nOK\r\n", "AT+CGMI=1"},
    };
    for (const row &r : rows) {
        SetUp();
        ats_begin_command();
        int err = 0;
        // The write has to come before collecting, because an echo is recognised by comparing
        // lines with the command last written.
        ASSERT_EQ(ats_write_cmd(r.cmd, 3, &err), 0) << r.cmd;
        ats_cmd_msg msg = command(r.match);
        feed(g_st_tty_report_stream, r.stream);
        EXPECT_EQ(ats_collect_lines(&msg), 0) << r.cmd;
        EXPECT_EQ(std::string(msg.rsp.text), r.text) << r.cmd;
    }
    g_card_fd = saved;
    close(port[0]);
    close(port[1]);
}

TEST_F(Collector, UnknownFileModeGivesDataNoPlace)
{
    ats_cmd_msg msg = command("+X");
    msg.file_mode = 2;
    feed(g_st_tty_report_stream, "\r\n+X: 1\r\n\r\nOK\r\n");
    // The stream holds a complete OK, yet the call reports -1: a data line that cannot be stored
    // is an error, not a line to skip.
    EXPECT_EQ(ats_collect_lines(&msg), -1);
}

TEST_F(Collector, ResponseTextStopsAt2048Characters)
{
    ats_cmd_msg msg = command("D");
    // One line of 1500 characters is below the line limit, but two make 3000 and pass the text
    // limit. The cut therefore happens in the response text, not in the line cutter.
    const std::string line(1500, 'D');
    feed(g_st_tty_report_stream, "");
    for (int i = 0; i < 2; ++i) {
        const std::string stream = line + "\r\n";
        for (std::size_t at = 0; at < stream.size(); at += ATS_CHUNK_MAX) {
            feed(g_st_tty_report_stream, stream.substr(at, ATS_CHUNK_MAX));
            (void)ats_collect_lines(&msg);
        }
    }
    feed(g_st_tty_report_stream, "OK\r\n");
    // A full text does not keep the final result from being recognised.
    EXPECT_EQ(ats_collect_lines(&msg), 0);
    EXPECT_EQ(std::strlen(msg.rsp.text), ATS_RSP_TEXT_MAX);
}

} // namespace

namespace {

// Random card output: the collector never overruns its fields and the ring
// keeps accepting chunks.
TEST_F(Collector, RandomBytesNeitherCrashNorOverrun)
{
    // A fixed seed gives the same bytes on every run, so a failing round can be repeated. Unsigned
    // arithmetic wraps around by definition, and next yields 0 to 255.
    unsigned seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0xff;
    };
    // CR LF stands in twice to make line ends more frequent. The index is taken modulo the size
    // less one, which leaves out the closing NUL.
    const char alphabet[] = "\r\n\r\nOK+^>RINGERROR,:\"0123456789 \x01\xff";
    for (int round = 0; round < 200; ++round) {
        ats_cmd_msg msg = command(round % 2 ? "+X" : "OK");
        std::string chunk;
        // Lengths run from 0 to 510 in steps of two, so empty chunks are tried as well. There is
        // no reset between rounds: an unfinished line carries over into the next one.
        const std::size_t len = next() * 2;
        for (std::size_t i = 0; i < len; ++i)
            chunk += alphabet[next() % (sizeof alphabet - 1)];
        ASSERT_TRUE(ats_stream_make_room(g_st_tty_report_stream)) << round;
        ats_stream_append(g_st_tty_report_stream, chunk.data(), chunk.size());
        // A chunk may hold several final results, each ending one call, so the loop goes on until
        // no further result is found.
        while (ats_collect_lines(&msg) == 0)
            EXPECT_LE(std::strlen(msg.rsp.text), ATS_RSP_TEXT_MAX);
        // Whatever the bytes were, collecting must empty the ring, or later rounds would run out
        // of room.
        EXPECT_TRUE(ats_stream_empty(g_st_tty_report_stream)) << round;
        EXPECT_EQ(msg.rsp.text[ATS_RSP_TEXT_MAX], '\0');
    }
}

} // namespace

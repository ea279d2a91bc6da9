// Socket under Windows: two sockets of one script talk over loopback, their handlers run from
// the notifications the test's message loop dispatches, as the projector's loop would. The
// arguments of one call are evaluated from the last to the first, so each step with an effect
// is a statement of its own.
#include <windows.h>

#include <chrono>

#include "tests/hostlib/host_script_test.h"

namespace vantor::hostlib::test {
namespace {

class SocketTest : public HostScriptTest {
protected:
    // Dispatches the thread's messages until the script's global `done` is true; false after
    // ten seconds without it.
    bool PumpUntilDone() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            const nerva::CScriptValue& done = nerva::GlobalSlot(*engine, nerva::Intern(*engine, "done"));
            if (done.tag == nerva::TagBoolean && done.u) return true;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        }
        return false;
    }
};

// 300 KB from one socket to the other through small socket buffers: the sender meets a full
// buffer, sends what it can and goes on from the first unsent byte when the socket is writable
// again.
TEST_F(SocketTest, StreamWithPartialSends) {
    ASSERT_EQ(RunWithHelpers(R"(
var done = false, events = '', partial = false;
var data = new StringStream(); for (var i = 0; i < 30000; i++) data.write('0123456789'.substring(i % 10) + i);
var received = new StringStream(); received.write('head');
var server = new Socket(); var created = server.create(0, $SOCK_STREAM, 63, '127.0.0.1'); server.setSockOpt(0x1002, 8192);
trace(created, server.listen());
var port = server.getSockName().port;
var conn;
server.onAccept = function(error) {
    conn = this.accept();
    conn.onReceive = function(error) { if (this.receive(received, 70000) > 0 && received.getPos == 0) events += 'r'; };
    conn.onClose = function(error) { while (this.receive(received, 70000) > 0); events += 'x'; done = true; };
};
var client = new Socket(); client.create(); client.setSockOpt(0x1001, 8192);
function pump() {
    while (data.getPos < data.length) {
        var before = data.getPos;
        var n = client.send(data, 1000000);
        if (n < 0) { partial = client.error == 10035; return; }
        if (data.getPos != before + n) trace('read position off');
    }
    client.shutDown(1); client.close();
}
client.onConnect = function(error) { events += 'c' + error; pump(); };
client.onSend = function(error) { pump(); };
var started = client.connect('127.0.0.1', port);
trace(started, Socket.error == 10035);
)"), "truetrue|falsetrue");
    ASSERT_TRUE(PumpUntilDone());
    EXPECT_EQ(RunWithHelpers("var copy = new StringStream(); copy.write('head');"
                             "for (var i = 0; i < 30000; i++) copy.write('0123456789'.substring(i % 10) + i);"
                             "trace(received.crc == copy.crc, received.length == copy.length, received.length > 300000, events.substring(0, 3), events.substring(events.length - 1), partial);"),
              "truetruetruec0rxtrue");
}

TEST_F(SocketTest, DatagramsAndAddresses) {
    ASSERT_EQ(RunWithHelpers(R"(
var done = false, got = '';
var a = new Socket(), b = new Socket();
var first = a.create(0, $SOCK_DGRAM, 63, '127.0.0.1'); trace(first, b.create(0, $SOCK_DGRAM, $FD_READ, '127.0.0.1'));
var message = new StringStream(); message.write('datagram');
b.onReceive = function(error) {
    var into = new StringStream();
    var from = this.receiveFrom(into, 100);
    got = into + ' ' + from.length + ' ' + (from.port == a.getSockName().port) + ' ' + from.address;
    done = true;
};
var sent = a.sendTo(message, 100, b.getSockName().port, '127.0.0.1'); trace(sent, message.getPos);
)"), "truetrue|88");
    ASSERT_TRUE(PumpUntilDone());
    EXPECT_EQ(RunWithHelpers("trace(got);"), "datagram 8 true 127.0.0.1");
}

TEST_F(SocketTest, MembersWithoutTraffic) {
    EXPECT_EQ(RunWithHelpers(R"(
var s = new Socket(); function h() {}
s.onReceive = h; s.onReceive = 5; s.onClose = null;
trace(s.onReceive == h, typeof s.onClose, Socket.htons(0x1234) == 0x3412, Socket.htonl(1), s.ntohs(0x3412) == 0x1234, show(Socket.htonl('1')));
trace(s.send(new StringStream(), 10), s.receive(5, 10), show(s.receiveFrom()), show(s.getPeerName()), s.asyncSelect());
var made = s.create(); var bound = s.getSockName().port > 0; var type = s.getSockOpt(0x1008); var set = s.setSockOpt(0x1001, 65536);
trace(made, bound, type, set, s.getSockOpt(0x1001) >= 65536);
s.close(); var again = s.create(0, $SOCK_STREAM, 63, '127.0.0.1'); trace(again, s.getSockName().address, s, $FD_CLOSE, $SOCK_DGRAM, Socket(), typeof Socket.error);
var other = new Socket(); other.create(); var empty = other.connect('', 80); var number = other.connect(5, 80); trace(empty, number, show(other.accept()));
)"), "trueundefinedtrue16777216trueundefined|00nullnulltrue|truetrue1truetrue|true127.0.0.1[object Socket]322[object Socket]number|falsefalseundefined");
}

}  // namespace
}  // namespace vantor::hostlib::test

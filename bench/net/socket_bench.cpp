// Socket throughput: one script moves the given number of megabytes from one Socket to another
// over loopback, both driven by their handlers from this program's message loop as the
// projector's loop drives them. Prints the wall seconds from connect to the last byte.
// Usage: socket_bench MEGABYTES
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "compiler/compiler.h"
#include "hostlib/register_host_classes.h"
#include "runtime/engine.h"
#include "runtime/object.h"

namespace {

// The server listens on port 0 and the client connects to the port that getSockName reports. The
// block is 65536 × 16 characters (1 MiB) and is rewound whenever it is used up. pump stops on a
// negative send and resumes from onSend. Receivers reset putPos so sink never grows past one read.
// done is set only in onClose, after the remaining data is drained.
constexpr char kScript[] = R"(
var done = false, total = 0, left = megabytes * 1048576;
var block = new StringStream(); for (var i = 0; i < 65536; i++) block.write('0123456789abcdef');
var sink = new StringStream();
var server = new Socket(); server.create(0, $SOCK_STREAM, 63, '127.0.0.1'); server.listen();
var conn;
server.onAccept = function(error) {
    conn = this.accept();
    conn.onReceive = function(error) { var n = this.receive(sink, 1048576); if (n > 0) total += n; sink.putPos = 0; };
    conn.onClose = function(error) { var n; while ((n = this.receive(sink, 1048576)) > 0) { total += n; sink.putPos = 0; } done = true; };
};
var client = new Socket(); client.create();
function pump() {
    while (left > 0) {
        if (block.getPos == block.length) block.getPos = 0;
        var n = client.send(block, left);
        if (n < 0) return;
        left -= n;
    }
    client.shutDown(1); client.close();
}
client.onConnect = function(error) { pump(); };
client.onSend = function(error) { pump(); };
client.connect('127.0.0.1', server.getSockName().port);
)";

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // The default is 100 megabytes. A non-numeric argument gives 0.
    long megabytes = argc > 1 ? std::wcstol(argv[1], nullptr, 10) : 100;
    nerva::InstallCompiler();
    vantor::hostlib::RegisterHostClasses();
    nerva::CScriptEngine* engine = nerva::CreateEngine(nerva::kDefaultStackSize, nullptr, 0);
    // The global must exist before the script runs, because its first statement reads it.
    nerva::GlobalSlot(*engine, nerva::Intern(*engine, "megabytes")) = nerva::MakeInt(megabytes);
    // The time includes compiling the script, building the block and connecting.
    auto start = std::chrono::steady_clock::now();
    if (!nerva::RunSource(*engine, kScript, 0)) {
        std::fprintf(stderr, "%s\n", nerva::ErrorText(*engine));
        return 1;
    }
    const nerva::CScriptValue* done = &nerva::GlobalSlot(*engine, nerva::Intern(*engine, "done"));
    // The loop ends once done is boolean true, or when GetMessageW returns 0 (WM_QUIT) or -1 (an
    // error).
    while (!(done->tag == nerva::TagBoolean && done->u)) {
        MSG msg;
        if (GetMessageW(&msg, nullptr, 0, 0) <= 0) break;
        DispatchMessageW(&msg);
        done = &nerva::GlobalSlot(*engine, nerva::Intern(*engine, "done"));
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const nerva::CScriptValue& total = nerva::GlobalSlot(*engine, nerva::Intern(*engine, "total"));
    // This prints the seconds and the bytes received. For 100 megabytes, a full transfer prints
    // 104857600. It prints -1 if total is not an integer.
    std::printf("%.3f %lld\n", seconds, static_cast<long long>(total.tag == nerva::TagInteger ? total.i : -1));
    nerva::DestroyEngine(engine);
    return 0;
}

// SendMail and RecvMail: the SMTP and POP3 clients as script classes. Both hold the same
// settings and one connection; a whole dialogue or transfer runs inside one call, telling the
// handler (onSend, onRecv) what happens. The state lives behind a shared pointer that every
// call holds, so a handler that deletes the object does not pull it from under the call.
#include <memory>

#include "hostlib/common/class_glue.h"
#include "hostlib/common/handler_call.h"
#include "hostlib/common/script_text.h"
#include "hostlib/mail/mail_class.h"
#include "hostlib/mail/pop3_session.h"
#include "hostlib/mail/smtp_dialogue.h"
#include "runtime/classes/class_util.h"
#include "runtime/heap.h"
#include "runtime/member.h"

namespace vantor::hostlib {

using namespace nerva;
using namespace mail;

namespace {

// Timeout in milliseconds, 60 seconds, passed to every connection open: the one-shot send and both
// connect methods.
constexpr int kTimeoutMs = 60000;

// X-macro lists: each expands to the member names, once for the enums below and once for the name
// lists given at registration, so the two orders stay the same; the fifth property is onSend or
// onRecv.
#define CLIENT_PROPERTIES(X, handler) X(server) X(port) X(username) X(password) X(handler)
#define SEND_MAIL_METHODS(X) X(send) X(connect) X(command) X(write) X(close)
#define RECV_MAIL_METHODS(X) X(connect) X(close) X(stat) X(list) X(uidl) X(retr) X(top) X(dele) X(noop) X(rset) X(quit)

// Properties take member numbers 0 to 4; methods start at 5, right after them in the name list.
enum ClientProperty { kServer, kPort, kUsername, kPassword, kHandler, kFirstMethod };

enum SendMailMethod {
#define AS_ENUM(name) kSend_##name,
    // Starting one below kFirstMethod makes the first listed method equal kFirstMethod, so send is
    // 5 and close is 9.
    kSendFirst = kFirstMethod - 1,
    SEND_MAIL_METHODS(AS_ENUM)
#undef AS_ENUM
};
enum RecvMailMethod {
#define AS_ENUM(name) kRecv_##name,
    // Same numbering for RecvMail: connect is 5, close 6, and dele, noop, rset and quit are 12 to
    // 15, which Method relies on when it picks a boolean result.
    kRecvFirst = kFirstMethod - 1,
    RECV_MAIL_METHODS(AS_ENUM)
#undef AS_ENUM
};

// Per-object settings and connection. connection serves SendMail's connect, command and write and
// RecvMail's session; the send method opens a connection of its own.
struct ClientState {
    explicit ClientState(int16_t defaultPort) : port(defaultPort) {}

    std::string server = "localhost";
    int16_t port;
    std::optional<std::string> username, password;
    CScriptValue handler = MakeUndefined();
    std::unique_ptr<net::TcpConnection> connection;
    std::unique_ptr<ReplyReader> smtpReader;
    std::unique_ptr<Pop3Session> pop3;
    MailReporter reporter;
    // Set while a call runs; a handler's call on the same object then fails at once instead
    // of closing the connection under the running dialogue.
    bool busy = false;

    // The reader and the session are built over *connection, so they are dropped before it.
    void Close() {
        pop3.reset();
        smtpReader.reset();
        connection.reset();
    }
    bool Connect() {
        // A second connect drops any open connection and its reader or session first.
        Close();
        connection = net::TcpConnection::Open(server, uint16_t(port), kTimeoutMs);
        return connection != nullptr;
    }
};

// The host value holds only the shared pointer, so a call that copied it keeps the state alive
// after the object is released.
struct ClientData {
    std::shared_ptr<ClientState> state;
};

// For the duration of one call: the object marked busy, the handler as it was when the call
// began, rooted, and the reporter that calls it.
class HandlerScope {
public:
    // handler_ is declared before root_, so the root is set up over a value already copied.
    HandlerScope(CScriptEngine& e, ClientState& s) : handler_(s.handler), root_(e, &handler_), state_(s) {
        s.busy = true;
        // Only a function counts as a listener; for any other handler value report is cleared, and
        // the reporter then returns true without calling anything.
        s.reporter.listening = handler_.tag == TagFunction;
        // The lambda uses this scope's copy of the handler, so setting onSend or onRecv inside a
        // handler does not change who hears the rest of this call. It returns false when the
        // handler call fails, and otherwise the handler's result as a boolean.
        s.reporter.report = [&e, this](int kind, const std::string& text) {
            CScriptValue result = MakeUndefined();
            if (!CallHandler(e, MakeUndefined(), handler_, {MakeInt(kind), FromNarrow(e, text)}, &result)) return false;
            return ToBoolean(result);
        };
        if (!s.reporter.listening) s.reporter.report = nullptr;
    }
    // Clears the reporter so no callback referring to this ended scope stays in the state, then
    // lets calls in again.
    ~HandlerScope() {
        state_.reporter = {};
        state_.busy = false;
    }

private:
    CScriptValue handler_;
    CValueRoot root_;
    ClientState& state_;
};

// Credentials count only when both username and password are set; one alone counts as none.
std::optional<std::pair<std::string, std::string>> Credentials(const ClientState& s) {
    if (!s.username || !s.password) return std::nullopt;
    return std::make_pair(*s.username, *s.password);
}

// Needs a Mail with From and To; anything else gives false without connecting. WrittenOut also
// writes any pending header block into the Mail itself.
CScriptValue SendMessage(CScriptEngine& e, ClientState& s, const CScriptValue& mailValue) {
    MailMessage* mail = MailOf(mailValue);
    if (!mail || !mail->Fields().from || !mail->Fields().to) return MakeBool(false);
    SmtpEnvelope envelope{net::LocalHostName(), *mail->Fields().from, *mail->Fields().to};
    std::string message = mail->WrittenOut();
    // A fresh connection, independent of any made by connect; it is released when this function
    // returns.
    std::unique_ptr<net::TcpConnection> connection = net::TcpConnection::Open(s.server, uint16_t(s.port), kTimeoutMs);
    if (!connection) {
        s.reporter(kReportError, "can't connect to the smtp server");
        return MakeBool(false);
    }
    std::optional<SmtpCredentials> credentials;
    if (auto c = Credentials(s)) credentials = SmtpCredentials{c->first, c->second};
    return MakeBool(SendOverSmtp(*connection, envelope, credentials, message, s.reporter));
}

// Any member not named below, which here is only close, drops the connection.
void SendMailMethod(CScriptEngine& e, ClientState& s, int member, CScriptValue* result, const CArgBlock& args) {
    switch (member) {
        case kSend_send: *result = SendMessage(e, s, args[0]); break;
        case kSend_connect:
            // The greeting is read here, so the reply each later command gets is its own.
            if (s.Connect()) {
                s.smtpReader = std::make_unique<ReplyReader>(*s.connection);
                if (!s.smtpReader->SmtpReplyText()) s.Close();
            }
            *result = MakeBool(s.connection != nullptr);
            break;
        case kSend_command: {
            *result = MakeBool(false);
            // Without a connection or with a non-string command the result stays false, as it does
            // when SmtpCommand gives nothing. A connection never exists without its reader, since
            // connect makes both or closes both.
            if (!s.connection || !IsString(args[0])) break;
            if (std::optional<std::string> reply = SmtpCommand(*s.connection, *s.smtpReader, ToNarrow(args[0])))
                *result = FromNarrow(e, *reply);
            break;
        }
        case kSend_write:
            *result = MakeBool(s.connection && IsString(args[0]) && s.connection->SendAll(ToNarrow(args[0])));
            break;
        default: s.Close(); break;
    }
}

// With an integer argument, asks about that one message and gives one value or null; otherwise
// builds an array from the multi-line listing. sizes turns each value into an integer (LIST)
// instead of keeping the text (UIDL).
CScriptValue ListingResult(CScriptEngine& e, Pop3Session& pop3, const char* name, const CScriptValue& number,
                           bool sizes) {
    if (number.tag == TagInteger) {
        std::optional<std::string> reply = pop3.Simple(std::string(name) + " " + std::to_string(number.i) + "\r\n");
        std::optional<std::string> value = reply ? SingleListingValue(*reply) : std::nullopt;
        if (!value) return MakeNull();
        return sizes ? MakeInt(std::strtoll(value->c_str(), nullptr, 10)) : FromNarrow(e, *value);
    }
    auto entries = pop3.Listing(std::string(name) + "\r\n");
    if (!entries) return MakeNull();
    // The array is rooted because string values are allocated while it is filled.
    CScriptValue array = NewArrayValue(e, 0);
    CValueRoot root(e, &array);
    for (const auto& [messageNumber, value] : *entries) {
        if (messageNumber < 1) continue;
        CScriptValue item = sizes ? MakeInt(std::strtoll(value.c_str(), nullptr, 10)) : FromNarrow(e, value);
        // Message n goes to index n-1, so entries (1, "120") and (3, "88") give 120 at index 0 and
        // 88 at index 2, with index 1 left unset; numbers below 1 are skipped.
        SetIndex(e, &array, MakeInt(messageNumber - 1), item);
    }
    return array;
}

// RETR into a new Mail, parsed when the whole message arrived; TOP as text.
CScriptValue TransferResult(CScriptEngine& e, ClientState& s, bool retr, const CArgBlock& args) {
    // RETR needs an integer message number and TOP also an integer line count; otherwise null,
    // with nothing sent.
    if (args[0].tag != TagInteger || (!retr && args[1].tag != TagInteger)) return MakeNull();
    std::string command = retr ? "RETR " + std::to_string(args[0].i) + "\r\n"
                               : "TOP " + std::to_string(args[0].i) + " " + std::to_string(args[1].i) + "\r\n";
    // The new Mail is made and rooted before the transfer, so it stays alive through any handler
    // calls made during the transfer.
    CScriptValue mail = retr ? NewMail(e) : MakeNull();
    CValueRoot root(e, &mail);
    std::string received;
    TransferEnd end = s.pop3->Transfer(command, received);
    // A transfer cut short leaves the connection out of step with the server.
    if (end != TransferEnd::kComplete) s.Close();
    // TOP gives text only when complete. A partial RETR is still returned, loaded as unparsed text
    // with no fields or parts; if NewMail gave null, that null is returned.
    if (!retr) return end == TransferEnd::kComplete ? FromNarrow(e, received) : MakeNull();
    if (MailMessage* m = MailOf(mail)) {
        if (end == TransferEnd::kComplete) m->Load(std::move(received));
        else m->LoadUnparsed(std::move(received));
    }
    return mail;
}

void RecvMailMethod(CScriptEngine& e, ClientState& s, int member, CScriptValue* result, const CArgBlock& args) {
    // A failed greeting or login closes again, so a session exists only after a successful Open.
    if (member == kRecv_connect) {
        bool ok = s.Connect();
        if (ok) {
            s.pop3 = std::make_unique<Pop3Session>(*s.connection, s.reporter);
            ok = s.pop3->Open(Credentials(s));
            if (!ok) s.Close();
        }
        *result = MakeBool(ok);
        return;
    }
    if (member == kRecv_close) {
        s.Close();
        return;
    }
    // Default results: boolean for dele, noop, rset and quit, null for the rest. They stay when no
    // session is open or a command fails.
    bool returnsBoolean = member == kRecv_dele || member == kRecv_noop || member == kRecv_rset || member == kRecv_quit;
    *result = returnsBoolean ? MakeBool(false) : MakeNull();
    if (!s.pop3) return;
    switch (member) {
        case kRecv_stat:
            if (auto text = s.pop3->StatusText("STAT\r\n")) *result = FromNarrow(e, *text);
            break;
        case kRecv_list: *result = ListingResult(e, *s.pop3, "LIST", args[0], true); break;
        case kRecv_uidl: *result = ListingResult(e, *s.pop3, "UIDL", args[0], false); break;
        case kRecv_retr: *result = TransferResult(e, s, true, args); break;
        case kRecv_top: *result = TransferResult(e, s, false, args); break;
        case kRecv_dele:
            if (args[0].tag == TagInteger) *result = MakeBool(s.pop3->Simple("DELE " + std::to_string(args[0].i) + "\r\n").has_value());
            break;
        case kRecv_noop: *result = MakeBool(s.pop3->Simple("NOOP\r\n").has_value()); break;
        case kRecv_rset: *result = MakeBool(s.pop3->Simple("RSET\r\n").has_value()); break;
        // Only quit reaches this case.
        default: *result = MakeBool(s.pop3->Simple("QUIT\r\n").has_value()); break;
    }
}

// kSmtp picks SendMail or RecvMail at compile time; both classes share this entry.
template <bool kSmtp>
int Method(CScriptEngine& e, CScriptClass* cls, void* self, uint32_t atom, CScriptValue* result,
           const CArgBlock& args) {
    *result = MakeUndefined();
    // toString is answered before the member lookup, so it works even without self.
    if (atom == AtomToString) {
        *result = StaticText(e, kSmtp ? "[object SendMail]" : "[object RecvMail]");
        return 1;
    }
    int member = MemberIndex(cls->classData, atom);
    // Properties and unknown names return 0 here; Property handles the properties.
    if (!self || member < kFirstMethod) return 0;
    // Copying the shared pointer keeps the state alive if a handler releases the object during the
    // call.
    std::shared_ptr<ClientState> state = static_cast<ClientData*>(self)->state;
    // A call from inside a handler of the same object runs nothing: false for SendMail, for
    // connect and for the boolean RecvMail methods, and null otherwise.
    if (state->busy) {
        *result = kSmtp || member == kRecv_connect || member >= kRecv_dele ? MakeBool(false) : MakeNull();
        return 1;
    }
    HandlerScope scope(e, *state);
    if (kSmtp) SendMailMethod(e, *state, member, result, args);
    else RecvMailMethod(e, *state, member, result, args);
    return 1;
}

// Reads and writes the five properties; text points at username or password when member is one of
// them.
int Property(CScriptEngine& e, CScriptClass* cls, void* self, uint32_t atom, int set, CScriptValue* value) {
    int member = MemberIndex(cls->classData, atom);
    if (!self || member < 0 || member >= kFirstMethod) return 0;
    ClientState& s = *static_cast<ClientData*>(self)->state;
    std::optional<std::string>* text = member == kUsername ? &s.username : member == kPassword ? &s.password : nullptr;
    if (!set) {
        if (member == kServer) *value = FromNarrow(e, s.server);
        else if (member == kPort) *value = MakeInt(s.port);
        else if (member == kHandler) *value = s.handler;
        else *value = FromNarrow(e, text->value_or(""));
        return 1;
    }
    // Setting takes only matching types: port an integer (its low 16 bits), handler a function,
    // server and the credentials a string. Other values are ignored but still reported as handled,
    // and a credential once set can be replaced but not unset.
    if (member == kPort && value->tag == TagInteger) s.port = int16_t(uint16_t(value->u));
    if (member == kHandler && value->tag == TagFunction) s.handler = *value;
    if (IsString(*value)) {
        if (member == kServer) s.server = ToNarrow(*value);
        if (text) *text = ToNarrow(*value);
    }
    return 1;
}

// Marks the handler so the collector keeps it while the object lives; the copy in HandlerScope is
// rooted on its own.
void Mark(CScriptEngine& e, CScriptClass*, void* data) {
    if (data) MarkValue(e, static_cast<ClientData*>(data)->state->handler);
}

template <int16_t kDefaultPort>
void Construct(CScriptEngine& e, CScriptClass* cls, const CArgBlock&, CScriptValue* result) {
    // The template argument gives the default port: 25 for SendMail, 110 for RecvMail.
    DefineHostValue(e, result, cls, new ClientData{std::make_shared<ClientState>(kDefaultPort)});
}

}  // namespace

void RegisterMailClients(CScriptEngine& e) {
    CScriptClass* send = DefineHostClass(e, {
#define AS_NAME(name) #name,
        CLIENT_PROPERTIES(AS_NAME, onSend) SEND_MAIL_METHODS(AS_NAME)
    }, {&Method<true>, &Property, &Construct<25>, nullptr, &ReleaseAs<ClientData>}, {"SendMail"});
    CScriptClass* recv = DefineHostClass(e, {
        CLIENT_PROPERTIES(AS_NAME, onRecv) RECV_MAIL_METHODS(AS_NAME)
#undef AS_NAME
    }, {&Method<false>, &Property, &Construct<110>, nullptr, &ReleaseAs<ClientData>}, {"RecvMail"});
    // Both classes share Mark, since both keep their handler in the same state type.
    send->onMark = recv->onMark = &Mark;
}

}  // namespace vantor::hostlib

// How the mail protocol clients tell their script handler what happens: a kind and a text,
// the handler's answer mattering only for progress.
#pragma once

#include <functional>
#include <string>

namespace vantor::hostlib::mail {

enum ReportKind : int { kReportError = 0, kReportReply = 1, kReportCommand = 2, kReportProgress = 3 };

struct MailReporter {
    // True to go on; called for every kind, the answer read only for progress.
    std::function<bool(int kind, const std::string& text)> report;
    // Whether anyone listens: without a listener, message lines may be sent in batches.
    bool listening = false;

    bool operator()(int kind, const std::string& text) const { return !report || report(kind, text); }
};

}  // namespace vantor::hostlib::mail

// The mail family: Mail (compose, load, save, take apart), and what SendMail and RecvMail
// need of it: the message behind a Mail value and new Mail objects.
#pragma once

#include "hostlib/mail/mail_message.h"
#include "runtime/engine.h"

namespace vantor::hostlib {

void RegisterMailClasses(nerva::CScriptEngine& engine);
void RegisterMail(nerva::CScriptEngine& engine);
void RegisterMailClients(nerva::CScriptEngine& engine);

// The message of a Mail instance; null for any other value.
mail::MailMessage* MailOf(const nerva::CScriptValue& value);
// A new empty Mail; null when the engine has no Mail class.
nerva::CScriptValue NewMail(nerva::CScriptEngine& engine);

}  // namespace vantor::hostlib

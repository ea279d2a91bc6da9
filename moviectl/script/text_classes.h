// The text classes of the AVM1 world: TextField (the members and methods of edit fields),
// TextFormat, Selection and MovieClip.createTextField.
#pragma once

#include <string>

#include "moviectl/script/value.h"

namespace moviectl {

// Defines the classes; returns the prototype of text field objects.
Object* installTextClasses(Player& pl);

// Members of edit field objects that live in the field's state; false for other names.
bool getTextFieldMember(Player& pl, DisplayObject* d, const std::string& name, Value& out);
bool setTextFieldMember(Player& pl, DisplayObject* d, const std::string& name, const Value& v);

}  // namespace moviectl

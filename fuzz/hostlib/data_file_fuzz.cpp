// DataFile.load of arbitrary INI text in one engine, then saving every variable it made and
// loading that again: no section may crash the loader, make a runaway array, or write a file
// the loader cannot read back.
#include <cstdlib>
#include <string_view>

#include "hostlib/register_host_classes.h"
#include "hostlib/streams/ini_document.h"
#include "hostlib/streams/stream_classes.h"
#include "runtime/engine.h"
#include "runtime/object.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantor::hostlib;
    nerva::CScriptEngine* engine = nerva::CreateEngine(nerva::kDefaultStackSize, nullptr, 0);
    if (!engine) return 0;
    IniDocument doc = IniDocument::Parse({reinterpret_cast<const char*>(data), size});
    LoadDataFileSections(*engine, doc);
    IniDocument saved;
    for (const std::string& section : doc.SectionNames()) {
        size_t dot = section.find_first_of(". ");
        std::string name = section.substr(0, dot);
        if (name.empty()) continue;
        nerva::CScriptValue& v = nerva::GlobalSlot(*engine, nerva::Intern(*engine, name));
        if (v.tag == nerva::TagArray && v.a->length > (uint64_t(1) << 21)) std::abort();
        SaveDataFileVariable(*engine, saved, name);
    }
    LoadDataFileSections(*engine, IniDocument::Parse(saved.Text()));
    nerva::DestroyEngine(engine);
    return 0;
}

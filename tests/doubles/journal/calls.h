// How the doubles of automation servers journal a late-bound call: the member and its arguments, each
// by type and value ("Integer 3", "String \"a.csv\""), an omitted one as "Missing", an object by its class.
#pragma once
#include "journal.h"

#include "automation/dispatch.h"
#include "automation/variant.h"

#include <sstream>
#include <string>

namespace doubles {

inline std::string shown(const automation::Variant& v) {
    if (v.IsMissing()) return "Missing";
    if (v.IsObject()) {
        const automation::ObjectRef o = v.ToObject();
        return o ? "Object " + std::string(o->ClassName()) : "Nothing";
    }
    std::ostringstream out;
    out << v;
    return out.str();
}

inline void call(const std::string& who, const std::string& member, const automation::Args& args) {
    std::string line = who + "." + member + "(";
    for (size_t i = 0; i < args.Count(); ++i) line += (i ? ", " : "") + shown(args[i]);
    journal(line + ")");
}

} // namespace doubles

// The C++ text of generated functions: bodies with their resume switches and labels, alias bodies
// and their stubs, continuation stubs and unknown-dispatch stubs, in the contract's shapes and
// names.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "tools/fixture_translator/program_map.h"

namespace xlat {

// Declarations a unit needs for the generated functions it calls or lists: name -> declaration.
using Declarations = std::map<std::string, std::string>;

// Names: a body (or an alias body), the function entered at a run address (body, alias stub or
// unknown-dispatch stub), and a BIOS continuation stub.
std::string body_name(const ProgramMap& map, const Function& fn);
std::string entry_name(const ProgramMap& map, uint32_t run);
std::string continuation_name(const ProgramMap& map, const Function& fn, uint32_t label_run);

// The definition of a function's body (an alias body for a function with several entries), the
// stubs that enter it (alias stubs, or BIOS continuation stubs), and an unknown-dispatch stub.
// Calls to other generated functions are added to `decls`. False with a sentence in `error` when
// the code holds something the generated form cannot express.
bool emit_body(const ProgramMap& map, const Function& fn, Declarations* decls, std::string* out, std::string* error);
void emit_entry_stubs(const ProgramMap& map, const Function& fn, Declarations* decls, std::string* out);
void emit_unknown_stub(const ProgramMap& map, uint32_t run, std::string* out);

// The declaration of the function entered at run.
std::string entry_declaration(const ProgramMap& map, uint32_t run);

}  // namespace xlat

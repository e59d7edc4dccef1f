// The running console as the netplay session meets it: the record the shell binds before a match.
#pragma once

struct PsxNetMachine;

const PsxNetMachine* netplay_runtime_machine();

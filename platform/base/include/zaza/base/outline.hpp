// ZAZA_OUTLINE keeps a function out of its callers in the WebAssembly build; natively the
// compiler's own choice stands.
//
// A WebAssembly engine optimises a function that grows hot for its next call, never the call
// already running, and takes long over large functions. A loop's body, or a step of a hot
// function, kept as a function of its own is therefore optimised early and its optimised code is
// entered on the next iteration, where written into one long-running or large function it would
// run in baseline code to the end.
#pragma once

#if defined(__wasm__)
#define ZAZA_OUTLINE [[gnu::noinline]]
#else
#define ZAZA_OUTLINE
#endif

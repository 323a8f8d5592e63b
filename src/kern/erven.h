// What a program that this process execs inherits of its descriptors.
//
// Libraries leave descriptors open without close-on-exec (sockets, pipes,
// /dev/null), and so may the shell that started this process (a pipe it
// reads from). A program started by a plain exec inherits every one of
// them: a background process would keep the caller's pipe open, so that
// its reader never sees the end. Before such an exec:
//
//   kern::AlleenStandaardErven();   // after dup2 onto 0, 1, 2; before execve
//   ::execve(...);
//
// (kern::Voer closes every descriptor above 2 in its children itself.)
#pragma once

namespace kavelo::kern {

// Marks every descriptor above 2 close-on-exec. Marked rather than closed,
// so that a failed exec leaves the process as it was. Async-signal-safe:
// may be called between fork and exec in a threaded process. Best effort
// on kernels without close_range's flag (before 5.11): then each
// descriptor up to the process's limit is marked one by one.
void AlleenStandaardErven();

}  // namespace kavelo::kern

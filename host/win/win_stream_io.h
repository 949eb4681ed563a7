// A stream line's system side on Windows (host/lines/stream_io.h): a socket, or a pair of
// pipe handles, moved by a reader and a writer thread of the line's own with blocking
// calls, so the door's thread never blocks on the caller and never polls the handles.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <memory>

#include "host/lines/stream_io.h"

namespace host {

// `own`: the line's socket, shut down and closed when the line goes; otherwise the BBS's,
// left open.
std::unique_ptr<StreamIo> MakeSocketIo(SOCKET socket, bool own);
// Pipes (the caller on standard input and output); left open.
std::unique_ptr<StreamIo> MakePipeIo(HANDLE input, HANDLE output);

}  // namespace host

#pragma once
// The application's one log channel, on the kit's journal sink: subsystem the bundle
// identifier, category "app". Without a journal (as in CI) a line reads
// "com.zembrot.Pello[app]: …" on standard error; tests put their own sink in place with
// zembrot::kit::setLogSink.

#include <zembrot/kit/log.h>

namespace Log {

const zembrot::kit::Logger& pello();

}  // namespace Log

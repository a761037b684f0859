/*
 * One logger, built on the first call and shared by later ones.
 */
#include "Log.h"

namespace Log {

const zembrot::kit::Logger& pello() {
  static const zembrot::kit::Logger logger("com.zembrot.Pello", "app");
  return logger;
}

}  // namespace Log

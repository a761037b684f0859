/*
 * Names the calling thread, cut to 15 bytes because Linux refuses longer names.
 */
#include "zembrot/thread_name.h"

#include <pthread.h>

#include <string>

namespace zembrot {

void set_thread_name(std::string_view name) {
  std::string cut(name.substr(0, 15));
  pthread_setname_np(pthread_self(), cut.c_str());
}

}  // namespace zembrot

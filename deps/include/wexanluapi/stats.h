// Statistics of the process-wide transducer store.
#ifndef WEXANLUAPI_STATS_H
#define WEXANLUAPI_STATS_H

namespace wexanlu {

struct cache_stats_t {
  // Number of transducers the store holds.
  int num_fsts_in_mem = 0;
};

}  // namespace wexanlu

#endif  // WEXANLUAPI_STATS_H

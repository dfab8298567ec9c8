// velmarin-catalogue-fixture: profile catalogues for tests and demos.
//
//   velmarin-catalogue-fixture catalogue CONTAINER [options] ID=LOCAL_PATH...

#include <cstdio>
#include <cstring>

#include "catalogue_fixture.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "catalogue") == 0) {
    return velmarin::catalogue_fixture::catalogue_command(argc - 1, argv + 1);
  }
  std::fprintf(stderr, "usage: velmarin-catalogue-fixture catalogue CONTAINER [options] ID=LOCAL_PATH...\n");
  return 2;
}

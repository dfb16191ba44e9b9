#include <cstdio>

int main() {
  std::puts("vornak " VORNAK_VERSION);
  return 0;
}

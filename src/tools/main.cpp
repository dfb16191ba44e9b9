#include <cstdio>

int main() {
  std::puts("vornak-base");
  return 0;
}

// A library that loads but exports no main: what modhost must refuse.
extern "C" __attribute__((visibility("default"))) int notAModuleEntry(int value)
{
    return value + 1;
}

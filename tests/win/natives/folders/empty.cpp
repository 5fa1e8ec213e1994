// A module that only carries a version resource.
int cvlVersionedModule() { return 0; }

// The link check of a layer: linked with every object of the layer's library
// and the libraries below it, so that a call from the layer to a layer above
// it has no definition and the link fails. It does nothing when run.
int main() { return 0; }

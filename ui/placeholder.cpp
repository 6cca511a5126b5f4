namespace kessarin {}

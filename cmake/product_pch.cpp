// The donor of a product precompiled header; it compiles nothing of its own.

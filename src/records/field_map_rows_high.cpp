// The rows for new bytes 6256 to 21481 (not yet filled in).

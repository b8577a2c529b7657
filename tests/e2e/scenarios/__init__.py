"""The end-to-end scenarios, one module per group."""

#pragma once
// Width thresholds of the sales screens, as pure functions of a width.

// A sale card lays its header and rows out on one line above 640 px.
inline bool isWideSaleCard(int width) { return width > 640; }
// The sales page shortens its titles and offers the search mode below 600 px.
inline bool isNarrowSalesPage(int width) { return width < 600; }
// Quick sell shows a grid of tiles from 600 px, a single column below.
inline bool isQuickSellGrid(int width) { return width >= 600; }

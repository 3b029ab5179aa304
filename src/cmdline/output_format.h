#pragma once

// How an action shows its outcome: the table for a person, or one JSON
// document for a script.
enum class OutputFormat { Table, Json };

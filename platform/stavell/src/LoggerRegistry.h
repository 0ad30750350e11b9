#pragma once

class BusLogger;

// Drivers never destroy their logger, so the library keeps every logger it
// made reachable until the process ends. A logger that is destroyed anyway
// takes itself out.
void rememberLogger(BusLogger* logger);
void forgetLogger(BusLogger* logger);

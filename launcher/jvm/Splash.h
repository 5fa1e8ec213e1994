// The runtime's native splash screen (its bin\splashscreen.dll, drawing the
// image of resource RCDATA 10000) and the hand-over of the splash texts to the
// Java side. Nothing happens while javaSplashScreen (10123) is 0.
#pragma once

#include <jni.h>

// Shows the native splash screen with a nonzero show command; with 0 closes it.
void showSplashScreen(int showCommand);
// Closes the native splash screen if it is shown (every error text does this).
void closeSplashScreen();
// Hands the configured splash texts to the Java side's initAwtSplashConfig.
void configureJavaSplash(JNIEnv* env);

// Stands in for the game in tests and in the demo: it prints what the launcher handed it,
// proves it can use the device key, then ends the way ORVELLE_STAND_IN_MODE asks:
// "exit:N" (default exit:0), "crash:FILE" (a crash report citing that mod jar, exit 1)
// or "wait" (until killed). While the file ORVELLE_STAND_IN_HOLD names exists, it stays up
// first, so a test can see the game running for as long as it needs. When the file
// ORVELLE_STAND_IN_LATE names exists, it is removed and a process is left behind holding the
// game's output, which writes one last line once the file of the same name plus ".hold" is gone.
package net.fabricmc.loader.impl.launch.knot;

import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.security.KeyFactory;
import java.security.PrivateKey;
import java.security.Signature;
import java.security.spec.PKCS8EncodedKeySpec;
import java.util.Base64;

public final class KnotClient {
  static final String SIGNED_MESSAGE = "orvelle stand-in";
  static final String[] PROPERTIES = {
    "orvelle.servers", "orvelle.servers.names", "orvelle.device.cert", "orvelle.device.keyfile", "fabric.addMods"
  };

  public static void main(String[] args) throws Exception {
    System.out.println("stand-in: started pid=" + ProcessHandle.current().pid());
    for (String arg : args) System.out.println("stand-in: arg=" + arg);
    for (String jvm : ManagementFactory.getRuntimeMXBean().getInputArguments()) System.out.println("stand-in: jvm=" + jvm);
    for (String name : PROPERTIES) {
      String value = System.getProperty(name);
      if (value != null) System.out.println("stand-in: property " + name + "=" + value);
    }
    System.out.println("stand-in: cwd=" + Paths.get("").toAbsolutePath());
    String keyFile = System.getProperty("orvelle.device.keyfile");
    if (keyFile != null) {
      PrivateKey key = KeyFactory.getInstance("Ed25519")
          .generatePrivate(new PKCS8EncodedKeySpec(Files.readAllBytes(Paths.get(keyFile))));
      Signature signer = Signature.getInstance("Ed25519");
      signer.initSign(key);
      signer.update(SIGNED_MESSAGE.getBytes(StandardCharsets.UTF_8));
      System.out.println("stand-in: signature=" + Base64.getEncoder().encodeToString(signer.sign()));
    }
    System.out.println("stand-in: long=" + "x".repeat(3000));
    System.err.println("stand-in: a line on stderr");
    System.out.flush();

    String late = System.getenv("ORVELLE_STAND_IN_LATE");
    if (late != null && Files.exists(Paths.get(late))) {
      new ProcessBuilder("sh", "-c", "while [ -e \"$0\" ]; do sleep 0.05; done; echo 'stand-in: late line'", late + ".hold")
          .inheritIO()
          .start();
      Files.delete(Paths.get(late));
      // More output than the next launch writes, so a late write at this offset would show.
      for (int i = 0; i < 400; i++) System.out.println("stand-in: padding " + "p".repeat(60));
      System.out.flush();
    }

    String hold = System.getenv("ORVELLE_STAND_IN_HOLD");
    if (hold != null) {
      System.out.println("stand-in: holding");
      System.out.flush();
      while (Files.exists(Paths.get(hold))) Thread.sleep(100);
    }
    String mode = System.getenv().getOrDefault("ORVELLE_STAND_IN_MODE", "exit:0");
    if (mode.equals("wait")) {
      System.out.println("stand-in: waiting");
      System.out.flush();
      Thread.sleep(Long.MAX_VALUE);
    } else if (mode.startsWith("crash:")) {
      String jar = mode.substring("crash:".length());
      System.out.println("---- Minecraft Crash Report ----");
      System.out.println("java.lang.RuntimeException: Mixin apply failed");
      System.out.println("\tat net.minecraft.client.MinecraftClient.run(MinecraftClient.java:1)");
      System.out.println("Caused by: java.lang.IllegalStateException: mod from " + jar + " failed to initialise");
      System.out.flush();
      System.exit(1);
    } else if (mode.startsWith("exit:")) {
      System.exit(Integer.parseInt(mode.substring("exit:".length())));
    }
  }
}
